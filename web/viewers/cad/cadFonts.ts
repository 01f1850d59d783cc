import { parse } from 'opentype.js';
import type { CadFont } from './cadScene';

/** The CJK outline font (GBK cut of Noto Sans CJK SC), relative to the document. */
export const CJK_FONT_ASSET = './fonts/velarix-sans-sc-gbk.otf';
/** The Latin font for characters the CJK font lacks, and for drawings when it fails to load. */
export const DEFAULT_FONT_ASSET = './fonts/velarix-cad-serif.ttf';

/** Fetches and parses one outline font from the document's own assets. */
export async function loadFont(path: string, signal?: AbortSignal): Promise<CadFont> {
  const response = await fetch(new URL(path, document.baseURI), { signal });
  if (!response.ok) throw new Error(`font ${path}: HTTP ${response.status}`);
  return parse(await response.arrayBuffer());
}

/** The renderer's own font: always there unless the assets themselves are broken. */
export function getDefaultFont(signal?: AbortSignal): Promise<CadFont | null> {
  return loadFont(DEFAULT_FONT_ASSET, signal).catch((error: unknown) => {
    console.warn('[CadViewer] default font unavailable', error);
    return null;
  });
}
