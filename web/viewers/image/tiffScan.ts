// A TIFF's directories read without decoding anything, so that the frame and
// pixel ceilings are applied before the decoder runs, and so that structures the
// decoder would follow forever (a directory chain that loops, counts far beyond
// the file) are refused first.

export const TIFF_MAX_FRAMES = 50;
export const TIFF_MAX_TOTAL_PIXELS = 100_000_000;

/** Tags whose values the decoder follows into nested directories. */
export const NESTED_DIRECTORY_TAGS = new Set([330, 34665, 34853, 50740, 61440]);
/** Bytes per value of the field types the decoder reads value by value. */
const LOOPED_TYPE_SIZE: Record<number, number> = { 3: 2, 4: 4, 5: 8, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8, 13: 4 };
/** Directory entries the decoder may read in nested directories, all together. */
const NESTED_ENTRY_BUDGET = 200_000;
const NESTED_DEPTH = 4;
/** Far beyond any real picture; these only keep single allocations of the decoder bounded. */
const MAX_BITS_PER_PIXEL = 128;
const MAX_TILE_PIXELS = 1 << 26;

export interface TiffFrameSize {
  width: number;
  height: number;
}

export class TiffStructureError extends Error {
  override name = 'TiffStructureError';
}

/**
 * Which ceiling a TIFF breaks, if any: no frame, too many frames (by `count`),
 * then too many pixels over all `frames`.
 */
export function tiffCeilingMessage(count: number, frames: readonly TiffFrameSize[]): string | null {
  if (count === 0) return 'TIFF 解码失败（无图像帧）。';
  if (count > TIFF_MAX_FRAMES) return `TIFF 帧数过多（${count} 帧，上限 ${TIFF_MAX_FRAMES} 帧），已停止解析。`;
  let total = 0;
  for (const f of frames) total += f.width * f.height;
  if (total > TIFF_MAX_TOTAL_PIXELS) return 'TIFF 总像素过大（超过 1 亿），已停止解析。';
  return null;
}

/** A tag value as the decoder's IFD holds it: a number, or an array whose first element is one. */
export function tagNumber(value: unknown): number {
  const v = Array.isArray(value) || ArrayBuffer.isView(value) ? (value as ArrayLike<unknown>)[0] : value;
  return typeof v === 'number' && Number.isFinite(v) ? v : 0;
}

interface Reader {
  u16(at: number): number;
  u32(at: number): number;
  length: number;
}

function reader(bytes: Uint8Array): Reader | null {
  if (bytes.length < 8) return null;
  const le = bytes[0] === 0x49 && bytes[1] === 0x49;
  const be = bytes[0] === 0x4d && bytes[1] === 0x4d;
  if (!le && !be) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return {
    length: bytes.length,
    u16: (at) => (at >= 0 && at + 2 <= bytes.length ? view.getUint16(at, le) : 0),
    u32: (at) => (at >= 0 && at + 4 <= bytes.length ? view.getUint32(at, le) : 0),
  };
}

/** Offsets of the top-level directories, following the chain the way the decoder does. */
function directoryChain(r: Reader): number[] {
  const offsets: number[] = [];
  const seen = new Set<number>();
  let at = r.u32(4);
  for (;;) {
    if (seen.has(at)) throw new TiffStructureError('directory chain loops');
    seen.add(at);
    const count = r.u16(at);
    const type = r.u16(at + 4);
    if (count !== 0 && (type < 1 || type > 13)) break;
    offsets.push(at);
    at = r.u32(at + 2 + count * 12);
    if (at === 0) break;
  }
  return offsets;
}

interface Entry {
  tag: number;
  type: number;
  num: number;
  at: number;
}

function entries(r: Reader, dir: number): Entry[] {
  const count = r.u16(dir);
  const out: Entry[] = [];
  for (let i = 0; i < count; i++) {
    const at = dir + 2 + i * 12;
    if (at + 12 > r.length) break;
    out.push({ tag: r.u16(at), type: r.u16(at + 2), num: r.u32(at + 4), at });
  }
  return out;
}

function firstValue(r: Reader, e: Entry): number {
  if (e.num === 0) return 0;
  if (e.type === 3) return e.num < 3 ? r.u16(e.at + 8) : r.u16(r.u32(e.at + 8));
  if (e.type === 4 || e.type === 13) return e.num < 2 ? r.u32(e.at + 8) : r.u32(r.u32(e.at + 8));
  return 0;
}

function values(r: Reader, e: Entry): number[] {
  const out: number[] = [];
  const size = e.type === 3 ? 2 : 4;
  const inline = e.num * size <= 4;
  const base = inline ? e.at + 8 : r.u32(e.at + 8);
  for (let j = 0; j < e.num; j++) out.push(size === 2 ? r.u16(base + 2 * j) : r.u32(base + 4 * j));
  return out;
}

/** Refuses counts the decoder would loop over far past the end of the file. */
function checkEntry(r: Reader, e: Entry): void {
  const size = LOOPED_TYPE_SIZE[e.type];
  if (size !== undefined && e.num * size > r.length) throw new TiffStructureError(`tag ${e.tag} claims ${e.num} values`);
}

function checkNested(r: Reader, e: Entry, depth: number, budget: { left: number }): void {
  if (!NESTED_DIRECTORY_TAGS.has(e.tag) || (e.type !== 4 && e.type !== 13 && e.type !== 3)) return;
  if (depth >= NESTED_DEPTH) throw new TiffStructureError('directories nested too deep');
  for (const dir of values(r, e)) {
    const list = entries(r, dir);
    budget.left -= list.length + 1;
    if (budget.left < 0) throw new TiffStructureError('too many nested directory entries');
    for (const inner of list) {
      checkEntry(r, inner);
      checkNested(r, inner, depth + 1, budget);
    }
  }
}

export interface TiffScan {
  /** Number of top-level directories. */
  count: number;
  /** Declared size of each directory, when the count is within the frame ceiling; else empty. */
  frames: TiffFrameSize[];
}

/**
 * Counts the directories and, when there are few enough, reads their declared
 * sizes and checks what the decoder will loop over or allocate. Throws
 * `TiffStructureError` for structures the decoder must not see.
 */
export function scanTiff(bytes: Uint8Array): TiffScan {
  const r = reader(bytes);
  if (!r) throw new TiffStructureError('not a TIFF');
  const chain = directoryChain(r);
  if (chain.length > TIFF_MAX_FRAMES) return { count: chain.length, frames: [] };
  const budget = { left: NESTED_ENTRY_BUDGET };
  const frames = chain.map((dir) => {
    const tags = new Map<number, Entry>();
    for (const e of entries(r, dir)) {
      checkEntry(r, e);
      checkNested(r, e, 1, budget);
      tags.set(e.tag, e);
    }
    const read = (tag: number) => {
      const e = tags.get(tag);
      return e ? firstValue(r, e) : 0;
    };
    const width = read(256);
    const height = read(257);
    const samples = read(277) || 1;
    const bits = read(258) || 1;
    if (bits * samples > MAX_BITS_PER_PIXEL) throw new TiffStructureError(`${bits * samples} bits per pixel`);
    if (read(322) * read(323) > MAX_TILE_PIXELS) throw new TiffStructureError('tiles too large');
    return { width, height };
  });
  return { count: chain.length, frames };
}
