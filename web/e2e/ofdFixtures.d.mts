export function entryXml(docRoot?: string, extra?: string): string;
export function documentXml(options?: { pages?: string[]; common?: string; extra?: string }): string;
export function resXml(body?: string): string;
export function pageXml(objects: string, head?: string): string;
export function textObject(text: string, options?: { id?: number; x?: number; y?: number; font?: number; deltaX?: string | null }): string;
export function ofdParts(text?: string, parts?: Record<string, string | Uint8Array | null>): Record<string, string | Uint8Array | null>;
export function ofdPackage(parts: Record<string, string | Uint8Array | null>): Promise<Uint8Array>;
