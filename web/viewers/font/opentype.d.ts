// The part of opentype.js 2.0.0 this viewer and its tests use (the package ships no types).
declare module 'opentype.js' {
  export class Path {
    fill: string | null;
    draw(ctx: CanvasRenderingContext2D): void;
    moveTo(x: number, y: number): void;
    lineTo(x: number, y: number): void;
    close(): void;
  }
  export interface NameRecords {
    [key: string]: Record<string, string> | undefined;
  }
  export class Glyph {
    constructor(options: { name: string; unicode?: number; advanceWidth: number; path: Path });
  }
  export class Font {
    constructor(options: {
      familyName: string;
      styleName: string;
      unitsPerEm: number;
      ascender: number;
      descender: number;
      glyphs: Glyph[];
    });
    names: { unicode?: NameRecords; macintosh?: NameRecords; windows?: NameRecords };
    glyphs: { length: number };
    getAdvanceWidth(text: string, fontSize: number): number;
    getPath(text: string, x: number, y: number, fontSize: number): Path;
    toArrayBuffer(): ArrayBuffer;
  }
  export function parse(buffer: ArrayBuffer): Font;
}
