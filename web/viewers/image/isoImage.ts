// The primary picture of an ISO base media file (AVIF, HEIC/HEIF): its declared size and the
// turn and mirror that the web view must apply after decoding. Read from the boxes alone.

export interface IsoImage {
  /** Declared size of the coded picture ('ispe'), before any turn. */
  width: number;
  height: number;
  /** Quarter turns anticlockwise ('irot'). */
  rotation: 0 | 1 | 2 | 3;
  /** Mirror ('imir'): 0 top to bottom, 1 left to right (as the web view reads it), or none. */
  mirror: 0 | 1 | null;
  /** Where the primary item's turn and mirror associations sit in the file, and how wide each is. */
  transformEntries: { at: number; bytes: 1 | 2 }[];
}

interface Box {
  type: string;
  /** Start of the content (after the header). */
  start: number;
  end: number;
}

function u32(b: Uint8Array, at: number): number {
  return ((b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3]) >>> 0;
}

function u16(b: Uint8Array, at: number): number {
  return (b[at] << 8) | b[at + 1];
}

/** The boxes between `from` and `to`; stops at the first header that does not fit. */
function boxes(b: Uint8Array, from: number, to: number): Box[] {
  const out: Box[] = [];
  let at = from;
  while (at + 8 <= to && out.length < 4096) {
    let size = u32(b, at);
    const type = String.fromCharCode(b[at + 4], b[at + 5], b[at + 6], b[at + 7]);
    let start = at + 8;
    if (size === 1) {
      if (at + 16 > to) break;
      size = u32(b, at + 8) * 2 ** 32 + u32(b, at + 12);
      start = at + 16;
    } else if (size === 0) {
      size = to - at;
    }
    if (size < start - at || at + size > to) break;
    out.push({ type, start, end: at + size });
    at += size;
  }
  return out;
}

const child = (b: Uint8Array, parent: Box, type: string, skip = 0) =>
  boxes(b, parent.start + skip, parent.end).find((x) => x.type === type);

/** Track size from a movie's first track header (image sequences without item boxes). */
function trackSize(b: Uint8Array, top: Box[]): { width: number; height: number } | null {
  const moov = top.find((x) => x.type === 'moov');
  const trak = moov && child(b, moov, 'trak');
  const tkhd = trak && child(b, trak, 'tkhd');
  if (!tkhd) return null;
  const at = tkhd.start + 4 + (b[tkhd.start] === 1 ? 84 : 72);
  if (at + 8 > tkhd.end) return null;
  return { width: u32(b, at) / 65536, height: u32(b, at + 4) / 65536 };
}

/**
 * The primary picture's declared size and transforms, or null when the file holds none
 * that can be read. A file whose primary item has no size of its own gives the largest
 * size any of its items declares.
 */
export function readIsoImage(b: Uint8Array): IsoImage | null {
  const top = boxes(b, 0, b.length);
  if (top[0]?.type !== 'ftyp') return null;
  const meta = top.find((x) => x.type === 'meta');
  const iprp = meta && child(b, meta, 'iprp', 4);
  const ipco = iprp && child(b, iprp, 'ipco');
  if (!meta || !iprp || !ipco) {
    const track = trackSize(b, top);
    return track ? { ...track, rotation: 0, mirror: null, transformEntries: [] } : null;
  }
  const pitm = child(b, meta, 'pitm', 4);
  const primary = pitm && pitm.start + 6 <= pitm.end ? (b[pitm.start] === 0 ? u16(b, pitm.start + 4) : u32(b, pitm.start + 4)) : null;
  const properties = boxes(b, ipco.start, ipco.end);

  let largest: { width: number; height: number } | null = null;
  for (const p of properties) {
    if (p.type !== 'ispe' || p.start + 12 > p.end) continue;
    const size = { width: u32(b, p.start + 4), height: u32(b, p.start + 8) };
    if (!largest || size.width * size.height > largest.width * largest.height) largest = size;
  }

  const found: IsoImage = { width: 0, height: 0, rotation: 0, mirror: null, transformEntries: [] };
  let sized = false;
  const ipma = child(b, iprp, 'ipma');
  if (ipma && primary !== null && ipma.start + 8 <= ipma.end) {
    const version = b[ipma.start];
    const wide = (b[ipma.start + 3] & 1) === 1;
    const count = u32(b, ipma.start + 4);
    let at = ipma.start + 8;
    for (let e = 0; e < count && at < ipma.end; e++) {
      const idBytes = version < 1 ? 2 : 4;
      if (at + idBytes + 1 > ipma.end) break;
      const item = idBytes === 2 ? u16(b, at) : u32(b, at);
      const n = b[at + idBytes];
      at += idBytes + 1;
      for (let k = 0; k < n; k++) {
        const bytes = wide ? 2 : 1;
        if (at + bytes > ipma.end) break;
        const index = wide ? u16(b, at) & 0x7fff : b[at] & 0x7f;
        const p = properties[index - 1];
        if (item === primary && p) {
          if (p.type === 'ispe' && p.start + 12 <= p.end) {
            found.width = u32(b, p.start + 4);
            found.height = u32(b, p.start + 8);
            sized = true;
          } else if (p.type === 'irot' && p.start < p.end) {
            found.rotation = (b[p.start] & 3) as IsoImage['rotation'];
            found.transformEntries.push({ at, bytes });
          } else if (p.type === 'imir' && p.start < p.end) {
            found.mirror = (b[p.start] & 1) as 0 | 1;
            found.transformEntries.push({ at, bytes });
          }
        }
        at += bytes;
      }
    }
  }
  if (!sized) {
    if (!largest) return null;
    found.width = largest.width;
    found.height = largest.height;
  }
  return found;
}

/**
 * A copy of the file whose primary item no longer carries its turn and mirror (each
 * association becomes "no property"), so that any decoder gives the coded picture as it is.
 */
export function withoutTransforms(b: Uint8Array, image: IsoImage): Uint8Array<ArrayBuffer> {
  const copy = new Uint8Array(b);
  for (const { at, bytes } of image.transformEntries) copy.fill(0, at, at + bytes);
  return copy;
}

/** Size shown after the transforms: a quarter or three-quarter turn swaps the sides. */
export function displayedSize(image: IsoImage): { width: number; height: number } {
  return image.rotation % 2 === 1 ? { width: image.height, height: image.width } : { width: image.width, height: image.height };
}
