export const TEXT_PREVIEW_CHARS = 200000;
export const HIGHLIGHT_MAX_CHARS = 500000;
export const TEXT_MAX_BYTES = 128 * 1024 * 1024;

const decoder = new TextDecoder('utf-8');

/** UTF-8 only: bad sequences become U+FFFD and a leading BOM is dropped. */
export function decodeUtf8(buffer: ArrayBuffer | Uint8Array): string {
  return decoder.decode(buffer);
}

export function isTruncated(text: string | null, fullyLoaded: boolean): boolean {
  return text !== null && !fullyLoaded && text.length >= TEXT_PREVIEW_CHARS;
}

export function isPlain(text: string | null, fullyLoaded: boolean): boolean {
  return text !== null && fullyLoaded && text.length > HIGHLIGHT_MAX_CHARS;
}
