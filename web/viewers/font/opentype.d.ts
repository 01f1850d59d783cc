// The part of opentype.js 2.0.0 this viewer uses (the package ships no types).
declare module 'opentype.js' {
  export interface PathCommandTarget {
    fill: string | null;
    draw(ctx: CanvasRenderingContext2D): void;
  }
  export type Path = PathCommandTarget;
  export interface NameRecords {
    [key: string]: Record<string, string> | undefined;
  }
  export interface Font {
    names: { unicode?: NameRecords; macintosh?: NameRecords; windows?: NameRecords };
    glyphs: { length: number };
    numGlyphs?: number;
    getAdvanceWidth(text: string, fontSize: number): number;
    getPath(text: string, x: number, y: number, fontSize: number): Path;
  }
  export function parse(buffer: ArrayBuffer): Font;
}
