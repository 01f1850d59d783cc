// Declarations for the untyped modules this viewer imports: parts of dxf-viewer (the package types
// only its viewer class). opentype.js is declared once, in viewers/font/opentype.d.ts.
declare module 'dxf-viewer/src/parser/DxfParser.js' {
  export default class DxfParser {
    parseSync(source: string): unknown;
  }
}

declare module 'dxf-viewer/src/DxfScene.js' {
  export interface SerializedDxfScene {
    vertices: ArrayBuffer;
    indices: ArrayBuffer;
    transforms: ArrayBuffer;
    batches: unknown[];
    layers: unknown[];
    origin: { x: number; y: number } | null;
    bounds: { minX: number; maxX: number; minY: number; maxY: number } | null;
    hasMissingChars: boolean;
  }
  export class DxfScene {
    constructor(options?: { sceneOptions?: Record<string, unknown> });
    Build(dxf: unknown, fontFetchers: Array<() => Promise<unknown>>): Promise<void>;
    /** Turns one drawing entity into geometry; throws on entities it cannot make sense of. */
    _ProcessDxfEntity(entity: unknown, blockCtx?: unknown): void;
    scene: SerializedDxfScene;
  }
}
