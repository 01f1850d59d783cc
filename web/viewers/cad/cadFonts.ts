import { parse } from 'opentype.js';
import type { CadFont } from './dxfScene';

/** The CJK outline font (GBK cut of Noto Sans CJK SC), relative to the document. */
export const CJK_FONT_ASSET = './fonts/velarix-sans-sc-gbk.otf';
/** The Latin font for characters the CJK font lacks, and for drawings when it fails to load. */
export const DEFAULT_FONT_ASSET = './fonts/velarix-cad-serif.ttf';

interface BoundingBox {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

interface ParsedGlyph {
  unicode?: number;
  xMin?: number;
  getBoundingBox?: () => BoundingBox;
}

interface ParsedFont {
  glyphs: { length: number; get(index: number): ParsedGlyph };
}

const BOUNDS: Array<[keyof BoundingBox, string]> = [
  ['x1', 'xMin'],
  ['y1', 'yMin'],
  ['x2', 'xMax'],
  ['y2', 'yMax'],
];

/**
 * Readies a parsed font for the drawing's text renderer, which walks the glyph table as it is
 * and reads each glyph's bounds: every glyph is loaded (the parser loads them on first use),
 * and outline (CFF) glyphs, which carry no stored bounds, get them from their outline when asked.
 */
export function prepareFont(font: ParsedFont): void {
  for (let i = 0; i < font.glyphs.length; i++) {
    const glyph = font.glyphs.get(i);
    if (glyph.unicode === undefined || glyph.xMin !== undefined || typeof glyph.getBoundingBox !== 'function') continue;
    let box: BoundingBox | null = null;
    const measure = () => (box ??= glyph.getBoundingBox!());
    for (const [from, name] of BOUNDS) {
      const own = Object.getOwnPropertyDescriptor(glyph, name);
      if (own && !own.configurable) continue;
      Object.defineProperty(glyph, name, { get: () => measure()[from], configurable: true });
    }
  }
}

/** The absolute address of a font asset (a worker cannot resolve the document's relative paths). */
export function fontAssetUrl(path: string): string {
  return new URL(path, document.baseURI).href;
}

/** The text fonts in the order they are tried: the CJK font, then the Latin one. */
export function textFontUrls(): string[] {
  return [fontAssetUrl(CJK_FONT_ASSET), fontAssetUrl(DEFAULT_FONT_ASSET)];
}

/** Fetches and parses one outline font from the document's own assets (`url` absolute). */
export async function loadFont(url: string, signal?: AbortSignal): Promise<CadFont> {
  const response = await fetch(url, { signal });
  if (!response.ok) throw new Error(`font ${url}: HTTP ${response.status}`);
  const font = parse(await response.arrayBuffer()) as unknown as ParsedFont;
  prepareFont(font);
  return font;
}

/**
 * Every font of `urls` that loads, in order; a font that fails is left out (no text font at
 * all is no failure: texts then draw nothing).
 */
export async function loadTextFonts(urls: string[], signal?: AbortSignal): Promise<CadFont[]> {
  const fonts = await Promise.all(
    urls.map((url) =>
      loadFont(url, signal).catch((error: unknown) => {
        console.warn('[CadViewer] font unavailable', url, error);
        return null;
      }),
    ),
  );
  return fonts.filter((font): font is CadFont => font !== null);
}
