// BigTIFF (64-bit offsets and counts) rewritten as a classic TIFF for the scan and the
// decoder, which read only the classic layout. The picture data stays where it is: the file
// is copied, its directories are written again in the classic form after the copy, and the
// header points at them. The shell's file ceiling keeps every file far below 4 GiB, so every
// offset fits 32 bits.
import { NESTED_DIRECTORY_TAGS, TIFF_MAX_FRAMES, TiffStructureError } from './tiffScan';

/** Bytes per value of each field type; 16–18 are BigTIFF's 64-bit integer and directory types. */
const TYPE_SIZE: Record<number, number> = { 1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8, 13: 4, 16: 8, 17: 8, 18: 8 };

export function isBigTiff(bytes: Uint8Array): boolean {
  if (bytes.length < 16) return false;
  const le = bytes[0] === 0x49 && bytes[1] === 0x49;
  const be = bytes[0] === 0x4d && bytes[1] === 0x4d;
  return (le && bytes[2] === 0x2b && bytes[3] === 0) || (be && bytes[2] === 0 && bytes[3] === 0x2b);
}

interface Field {
  tag: number;
  type: number;
  count: number;
  /** The value bytes, in the file's byte order (already narrowed for 64-bit types). */
  value: Uint8Array;
}

export type BigTiffResult = { kind: 'classic'; bytes: Uint8Array<ArrayBuffer> } | { kind: 'too-many'; count: number };

/**
 * The classic form of a BigTIFF, or the number of its directories when there are more
 * than the frame ceiling (nothing is rewritten then). Throws `TiffStructureError` for a
 * structure that cannot be read.
 */
export function bigTiffToClassic(src: Uint8Array): BigTiffResult {
  if (!isBigTiff(src)) throw new TiffStructureError('not a BigTIFF');
  const le = src[0] === 0x49;
  const view = new DataView(src.buffer, src.byteOffset, src.byteLength);
  const need = (at: number, n: number) => {
    if (at < 0 || at + n > src.length) throw new TiffStructureError('offset past the end');
  };
  const u16 = (at: number) => (need(at, 2), view.getUint16(at, le));
  const u64 = (at: number) => {
    need(at, 8);
    const lo = view.getUint32(at + (le ? 0 : 4), le);
    const hi = view.getUint32(at + (le ? 4 : 0), le);
    if (hi > 0x1fffff) throw new TiffStructureError('64-bit value out of range');
    return hi * 2 ** 32 + lo;
  };
  if (u16(4) !== 8 || u16(6) !== 0) throw new TiffStructureError('BigTIFF offsets are not 8 bytes');

  // The directory chain first: its length decides whether anything is rewritten.
  const chain: number[] = [];
  const seen = new Set<number>();
  for (let at = u64(8); at !== 0; at = u64(at + 8 + u64(at) * 20)) {
    if (seen.has(at)) throw new TiffStructureError('directory chain loops');
    seen.add(at);
    const count = u64(at);
    need(at, 8 + count * 20 + 8);
    chain.push(at);
  }
  if (chain.length > TIFF_MAX_FRAMES) return { kind: 'too-many', count: chain.length };

  const directories: Field[][] = chain.map((dir) => {
    const fields: Field[] = [];
    const count = u64(dir);
    for (let i = 0; i < count; i++) {
      const e = dir + 8 + i * 20;
      const tag = u16(e);
      let type = u16(e + 2);
      const n = u64(e + 4);
      const size = TYPE_SIZE[type];
      // Nested directories (sub-pictures, EXIF, GPS) are not carried over: the pictures shown are the chain's.
      if (size === undefined || NESTED_DIRECTORY_TAGS.has(tag)) continue;
      const total = n * size;
      if (total > src.length) throw new TiffStructureError(`tag ${tag} claims ${n} values`);
      const at = total <= 8 ? e + 12 : u64(e + 12);
      need(at, total);
      let value = src.subarray(at, at + total);
      if (type >= 16) {
        // 64-bit integers and offsets narrowed to 32 bits; none may be larger.
        const narrow = new Uint8Array(n * 4);
        const out = new DataView(narrow.buffer);
        for (let k = 0; k < n; k++) {
          const v = u64(at + k * 8);
          if (v > 0xffffffff) throw new TiffStructureError(`tag ${tag} value beyond 32 bits`);
          out.setUint32(k * 4, v, le);
        }
        value = narrow;
        type = type === 17 ? 9 : type === 18 ? 13 : 4;
      }
      fields.push({ tag, type, count: n, value });
    }
    return fields;
  });

  // Directories, then their out-of-line values, after a copy of the file.
  let extra = 0;
  for (const fields of directories) {
    extra += 2 + fields.length * 12 + 4;
    for (const f of fields) if (f.value.length > 4) extra += f.value.length + (f.value.length & 1);
  }
  let at = src.length + (src.length & 1);
  const out = new Uint8Array(at + extra);
  if (out.length > 0xffffffff) throw new TiffStructureError('file too large for classic offsets');
  out.set(src);
  const w = new DataView(out.buffer);
  const firstAt = at;
  directories.forEach((fields, d) => {
    const dirAt = at;
    let valuesAt = dirAt + 2 + fields.length * 12 + 4;
    w.setUint16(dirAt, fields.length, le);
    fields.forEach((f, i) => {
      const e = dirAt + 2 + i * 12;
      w.setUint16(e, f.tag, le);
      w.setUint16(e + 2, f.type, le);
      w.setUint32(e + 4, f.count, le);
      if (f.value.length <= 4) {
        out.set(f.value, e + 8);
      } else {
        w.setUint32(e + 8, valuesAt, le);
        out.set(f.value, valuesAt);
        valuesAt += f.value.length + (f.value.length & 1);
      }
    });
    const next = d + 1 < directories.length ? valuesAt : 0;
    w.setUint32(dirAt + 2 + fields.length * 12, next, le);
    at = valuesAt;
  });
  // The classic header: byte order, 42, first directory.
  out.set(le ? [0x49, 0x49, 0x2a, 0x00] : [0x4d, 0x4d, 0x00, 0x2a], 0);
  w.setUint32(4, directories.length ? firstAt : 0, le);
  return { kind: 'classic', bytes: out };
}
