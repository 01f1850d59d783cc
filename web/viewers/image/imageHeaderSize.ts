// The size a picture declares in its header, read before any decoder sees the bytes, so that
// the pixel ceiling holds for the pictures the web view decodes itself as for TIFF and PSD.
import { readIsoImage } from './isoImage';

export const IMAGE_MAX_PIXELS = 100_000_000;

export type HeaderFormat = 'PNG' | 'JPEG' | 'GIF' | 'WebP' | 'BMP' | 'ICO' | 'AVIF' | 'HEIC';

export interface DeclaredImageSize {
  format: HeaderFormat;
  width: number;
  height: number;
}

/** Bytes read from the start of a picture for its header; a JPEG's frame header may sit behind large metadata. */
export const HEADER_READ_BYTES = 4 * 1024 * 1024;

/** The ceiling text, worded as the other formats' ceilings are. */
export function pixelCeilingMessage(format: string): string {
  return `${format} 尺寸过大（总像素超过 1 亿），已停止解码。`;
}

/** True when a declared size passes the ceiling. */
export function exceedsPixelCeiling(size: { width: number; height: number } | null): boolean {
  return size !== null && size.width * size.height > IMAGE_MAX_PIXELS;
}

const u16be = (b: Uint8Array, at: number) => (b[at] << 8) | b[at + 1];
const u16le = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8);
const u24le = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8) | (b[at + 2] << 16);
const u32be = (b: Uint8Array, at: number) => ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) >>> 0;
const i32le = (b: Uint8Array, at: number) => b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24);
const tag = (b: Uint8Array, at: number, text: string) =>
  b.length >= at + text.length && [...text].every((c, i) => b[at + i] === c.charCodeAt(0));

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

function png(b: Uint8Array): DeclaredImageSize | null {
  if (b.length < 24 || !tag(b, 12, 'IHDR')) return null;
  return { format: 'PNG', width: u32be(b, 16), height: u32be(b, 20) };
}

/** Walks the JPEG segments up to the first frame header. */
function jpeg(b: Uint8Array): DeclaredImageSize | null {
  let at = 2;
  while (at + 4 <= b.length) {
    if (b[at] !== 0xff) return null;
    const marker = b[at + 1];
    if (marker === 0xff) {
      at++;
      continue;
    }
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
      continue;
    }
    if (marker === 0xd9 || marker === 0xda) return null;
    const length = u16be(b, at + 2);
    if (length < 2) return null;
    const frame = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
    if (frame) {
      if (at + 9 > b.length) return null;
      return { format: 'JPEG', height: u16be(b, at + 5), width: u16be(b, at + 7) };
    }
    at += 2 + length;
  }
  return null;
}

function webp(b: Uint8Array): DeclaredImageSize | null {
  if (b.length < 25) return null;
  if (tag(b, 12, 'VP8X') && b.length >= 30) return { format: 'WebP', width: u24le(b, 24) + 1, height: u24le(b, 27) + 1 };
  if (tag(b, 12, 'VP8 ') && b.length >= 30 && b[23] === 0x9d && b[24] === 0x01 && b[25] === 0x2a) {
    return { format: 'WebP', width: u16le(b, 26) & 0x3fff, height: u16le(b, 28) & 0x3fff };
  }
  if (tag(b, 12, 'VP8L') && b[20] === 0x2f) {
    const bits = b[21] | (b[22] << 8) | (b[23] << 16) | (b[24] << 24);
    return { format: 'WebP', width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
  }
  return null;
}

function bmp(b: Uint8Array): DeclaredImageSize | null {
  if (b.length < 26) return null;
  const header = b[14] | (b[15] << 8) | (b[16] << 16) | (b[17] << 24);
  if (header === 12) return { format: 'BMP', width: u16le(b, 18), height: u16le(b, 20) };
  return { format: 'BMP', width: Math.abs(i32le(b, 18)), height: Math.abs(i32le(b, 22)) };
}

/** The largest picture of an icon: the directory's sizes, or the header of an embedded PNG. */
function ico(b: Uint8Array): DeclaredImageSize | null {
  const count = u16le(b, 4);
  if (count === 0) return null;
  let best: DeclaredImageSize | null = null;
  for (let i = 0; i < count && 6 + i * 16 + 16 <= b.length; i++) {
    const entry = 6 + i * 16;
    const offset = (b[entry + 12] | (b[entry + 13] << 8) | (b[entry + 14] << 16) | (b[entry + 15] << 24)) >>> 0;
    const inner = offset + 24 <= b.length && PNG_SIGNATURE.every((v, k) => b[offset + k] === v) ? png(b.subarray(offset)) : null;
    const size = inner ?? { width: b[entry] || 256, height: b[entry + 1] || 256 };
    if (!best || size.width * size.height > best.width * best.height) best = { ...size, format: 'ICO' };
  }
  return best;
}

const AVIF_BRANDS = new Set(['avif', 'avis']);

function iso(b: Uint8Array): DeclaredImageSize | null {
  const image = readIsoImage(b);
  if (!image) return null;
  const brands: string[] = [];
  const ftypEnd = Math.min(u32be(b, 0), b.length);
  for (let at = 8; at + 4 <= ftypEnd; at += at === 8 ? 8 : 4) brands.push(String.fromCharCode(...b.subarray(at, at + 4)).toLowerCase());
  const format = brands.some((x) => AVIF_BRANDS.has(x)) ? 'AVIF' : 'HEIC';
  return { format, width: image.width, height: image.height };
}

/**
 * The declared size of a PNG, JPEG, GIF, WebP, BMP, ICO, AVIF or HEIC/HEIF picture from its
 * first bytes, or null when the bytes are none of these or the header cannot be read.
 */
export function declaredImageSize(b: Uint8Array): DeclaredImageSize | null {
  if (PNG_SIGNATURE.every((v, i) => b[i] === v)) return png(b);
  if (b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return jpeg(b);
  if (tag(b, 0, 'GIF8') && b.length >= 10) return { format: 'GIF', width: u16le(b, 6), height: u16le(b, 8) };
  if (tag(b, 0, 'RIFF') && tag(b, 8, 'WEBP')) return webp(b);
  if (tag(b, 0, 'BM')) return bmp(b);
  if (b.length >= 6 && b[0] === 0 && b[1] === 0 && b[2] === 1 && b[3] === 0) return ico(b);
  if (tag(b, 4, 'ftyp')) return iso(b);
  return null;
}
