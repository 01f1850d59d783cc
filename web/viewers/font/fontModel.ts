// Font facts and the sample-line layout, apart from the canvas and the component.
import type { Font } from 'opentype.js';
import { PARSE_LIMITS_MB } from '../../shell/kit';

export const FONT_LABEL = '该字体文件';
export const FONT_UNREADABLE = '无法解析此字体文件（可能已损坏，或为不支持的字体格式）。';
export const SAMPLE_LINES = [
  '中文字体预览 0123456789',
  'ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz',
  'The quick brown fox jumps over the lazy dog',
] as const;
export const BASELINES = [0.2, 0.5, 0.8] as const;
export const FONT_COLOURS = {
  dark: { background: '#15161c', ink: '#ffffff' },
  light: { background: '#ffffff', ink: '#111111' },
} as const;

/** A decoded font may not grow past the file ceiling either. */
export const DECODED_FONT_LIMIT = PARSE_LIMITS_MB.font * 1024 * 1024;

export function isWoff2(bytes: Uint8Array): boolean {
  return bytes.length >= 4 && bytes[0] === 0x77 && bytes[1] === 0x4f && bytes[2] === 0x46 && bytes[3] === 0x32;
}

/** A font that declares more than the decoder may produce. */
export class FontTooLarge extends Error {
  override name = 'FontTooLarge';
}

const WOFF2_HEADER = 48;
// Tables of the WOFF2 known-tag list whose transform version 0 means "transformed".
const GLYF_INDEX = 10;
const LOCA_INDEX = 11;

/** UIntBase128 of the WOFF2 table directory: at most 5 bytes, no leading zero, no overflow. */
function readBase128(bytes: Uint8Array, at: { p: number }): number {
  let value = 0;
  for (let i = 0; i < 5; i++) {
    if (at.p >= bytes.length) throw new Error('WOFF2 directory truncated');
    const b = bytes[at.p++];
    if (i === 0 && b === 0x80) throw new Error('WOFF2 number with a leading zero');
    if (value > 0x01ffffff) throw new Error('WOFF2 number overflow');
    value = value * 128 + (b & 0x7f);
    if ((b & 0x80) === 0) return value;
  }
  throw new Error('WOFF2 number too long');
}

export interface Woff2Sizes {
  /** Bytes of the rebuilt font. */
  font: number;
  /** Bytes the Brotli stream must inflate to. */
  stream: number;
  /** Where the Brotli stream lies. */
  compressedOffset: number;
  compressedLength: number;
}

/** What a WOFF2 file declares it will decode to, read from its directory alone. */
export function woff2Sizes(bytes: Uint8Array): Woff2Sizes {
  if (!isWoff2(bytes) || bytes.length < WOFF2_HEADER) throw new Error('not WOFF2');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (view.getUint32(4) === 0x74746366) throw new Error('font collections are not shown'); // flavor ttcf
  const numTables = view.getUint16(12);
  const compressedLength = view.getUint32(20);
  let font = 12 + 16 * numTables;
  let stream = 0;
  const at = { p: WOFF2_HEADER };
  for (let t = 0; t < numTables; t++) {
    if (at.p >= bytes.length) throw new Error('WOFF2 directory truncated');
    const flags = bytes[at.p++];
    const tagIndex = flags & 0x3f;
    if (tagIndex === 0x3f) at.p += 4;
    const origLength = readBase128(bytes, at);
    const version = (flags >> 6) & 3;
    const glyfOrLoca = tagIndex === GLYF_INDEX || tagIndex === LOCA_INDEX;
    const transformed = glyfOrLoca ? version === 0 : version !== 0;
    stream += transformed ? readBase128(bytes, at) : origLength;
    font += origLength + ((4 - (origLength % 4)) % 4);
  }
  if (at.p + compressedLength > bytes.length) throw new Error('WOFF2 stream past the end of the file');
  return { font, stream, compressedOffset: at.p, compressedLength };
}

/** Refuses a WOFF (1.0) whose tables would inflate past the limit: the parser sizes its buffers by these claims. */
export function checkWoffSizes(bytes: Uint8Array, limit = DECODED_FONT_LIMIT): void {
  if (bytes.length < 44 || bytes[0] !== 0x77 || bytes[1] !== 0x4f || bytes[2] !== 0x46 || bytes[3] !== 0x46) return;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const numTables = view.getUint16(12);
  let total = 0;
  for (let t = 0; t < numTables; t++) {
    const entry = 44 + 20 * t;
    if (entry + 20 > bytes.length) throw new Error('WOFF directory truncated');
    total += view.getUint32(entry + 12);
  }
  if (total > limit || view.getUint32(16) > limit) throw new FontTooLarge(`WOFF font of ${total} bytes`);
}

/** Streams the Brotli data through the platform's decoder, stopping as soon as it passes `cap`. */
async function checkBrotliWithin(data: Uint8Array, cap: number): Promise<void> {
  let stream: DecompressionStream;
  try {
    stream = new DecompressionStream('brotli' as CompressionFormat);
  } catch {
    return; // No platform decoder: the declared sizes are all there is to check.
  }
  const { readStreamCapped } = await import('../../shell/kit');
  const input = new Blob([data.slice()]).stream();
  await readStreamCapped(input.pipeThrough(stream), cap);
}

/** WOFF2 → the plain font it holds; the decoder module is fetched on first use. */
export async function decompressWoff2(bytes: Uint8Array, limit = DECODED_FONT_LIMIT): Promise<ArrayBuffer> {
  const sizes = woff2Sizes(bytes);
  if (sizes.font > limit || sizes.stream > limit) throw new FontTooLarge(`WOFF2 declares ${Math.max(sizes.font, sizes.stream)} bytes`);
  await checkBrotliWithin(bytes.subarray(sizes.compressedOffset, sizes.compressedOffset + sizes.compressedLength), sizes.stream);
  const { woff2Decode } = await import('woff-lib/woff2/decode');
  const font = await woff2Decode(bytes);
  return font.buffer.slice(font.byteOffset, font.byteOffset + font.byteLength) as ArrayBuffer;
}

/** Name ID 4 in English (Windows, then Macintosh, then Unicode records), else the file name. */
export function fontHeading(font: Font, fileName: string): string {
  for (const platform of [font.names.windows, font.names.macintosh, font.names.unicode]) {
    const name = platform?.fullName?.en;
    if (name) return name;
  }
  return fileName;
}

export function glyphCountText(font: Font): string {
  const count = font.glyphs?.length;
  return `字形数: ${typeof count === 'number' && count > 0 ? count : '?'}`;
}

export interface LinePlacement {
  x: number;
  baseline: number;
  size: number;
}

/** Where and how large each sample line is drawn on a W × H canvas; `unitAdvance` is the advance at size 1. */
export function placeLine(width: number, height: number, baselineFraction: number, unitAdvance: number): LinePlacement {
  const margin = Math.round(width * 0.05);
  const room = Math.max(1, width - 2 * margin);
  const fill = unitAdvance > 0 ? room / unitAdvance : height * 0.12;
  return { x: margin, baseline: Math.round(height * baselineFraction), size: Math.max(1, Math.min(fill, height * 0.24)) };
}

/** Draws the three sample lines as the font's own outlines; all numbers in CSS pixels. */
export function drawSample(
  ctx: CanvasRenderingContext2D,
  font: Font,
  width: number,
  height: number,
  colours: { background: string; ink: string },
): void {
  ctx.fillStyle = colours.background;
  ctx.fillRect(0, 0, width, height);
  SAMPLE_LINES.forEach((line, k) => {
    const place = placeLine(width, height, BASELINES[k], font.getAdvanceWidth(line, 100) / 100);
    const path = font.getPath(line, place.x, place.baseline, place.size);
    path.fill = colours.ink;
    path.draw(ctx);
  });
}
