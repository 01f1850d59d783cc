/**
 * Cuts the rows nobody sees out of a BIFF workbook before the reader formats
 * them: the reader formats every cell of a sheet before it applies its row
 * limit, which takes seconds and hundreds of megabytes on a large file.
 *
 * The workbook stream is taken from the compound file directly (the reader's
 * own compound-file reader copies every stream into plain arrays first, which
 * alone costs about a second and a quarter of a gigabyte on a 25 MB file).
 * Anything this does not fully understand leaves the workbook whole, for the
 * reader to decide.
 */

import { deobfuscateBiffStream } from './biffXor';

const SIGNATURE = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];
const END_OF_CHAIN = -2;
const FREE_SECTOR = -1;
const NO_STREAM = -1;
/** Streams below this size live in the mini stream; they are small enough to read whole. */
const MINI_STREAM_CUTOFF = 4096;

interface WorkbookStream {
  /** "Workbook" (BIFF8) or "Book" (BIFF5), as the compound file names it. */
  name: string;
  data: Uint8Array;
}

/**
 * The workbook stream the reader would pick ("Workbook", else "Book", a child
 * of the root storage), or null when the compound file is anything but plainly
 * well formed: every sector it needs whole inside the file, no chain looping,
 * one such stream only, no encryption streams.
 */
export function workbookStream(file: Uint8Array): WorkbookStream | null {
  if (file.length < 512 || !SIGNATURE.every((b, i) => file[i] === b)) return null;
  const view = new DataView(file.buffer, file.byteOffset, file.byteLength);
  const u16 = (at: number) => view.getUint16(at, true);
  const i32 = (at: number) => view.getInt32(at, true);
  const major = u16(0x1a);
  const shift = u16(0x1e);
  if (!((major === 3 && shift === 9) || (major === 4 && shift === 12))) return null;
  if (u16(0x20) !== 6 || i32(0x38) !== MINI_STREAM_CUTOFF) return null;
  for (let i = 0x22; i < 0x28; i++) if (file[i] !== 0) return null;
  if (major === 3 && i32(0x28) !== 0) return null;
  const size = 1 << shift;
  // Sector n starts one sector in (after the header); only whole sectors count.
  const sectors = Math.floor(file.length / size) - 1;
  const at = (sector: number) => (sector + 1) * size;
  const valid = (sector: number) => Number.isInteger(sector) && sector >= 0 && sector < sectors;

  // Where the allocation table's own sectors are: the header's list, then the chained list sectors.
  const fatSectors: number[] = [];
  for (let j = 0; j < 109; j++) {
    const q = i32(0x4c + j * 4);
    if (q < 0) break;
    fatSectors.push(q);
  }
  let listSector = i32(0x44);
  let listCount = i32(0x48);
  if (listCount < 0 || listCount > sectors) return null;
  for (; listCount > 0; listCount--) {
    if (!valid(listSector)) return null;
    const base = at(listSector);
    for (let k = 0; k < size / 4 - 1; k++) {
      const q = i32(base + k * 4);
      if (q === END_OF_CHAIN) break;
      fatSectors.push(q);
    }
    listSector = i32(base + size - 4);
  }
  if (listSector !== END_OF_CHAIN && listSector !== FREE_SECTOR) return null;

  const next = (sector: number): number | null => {
    const fat = fatSectors[Math.floor((sector * 4) / size)];
    if (fat === undefined || !valid(fat)) return null;
    return i32(at(fat) + ((sector * 4) & (size - 1)));
  };
  /** The sectors of a chain, in order, at most `limit` of them; null when it leaves the file or loops. */
  const chain = (start: number, limit: number): number[] | null => {
    const list: number[] = [];
    const seen = new Set<number>();
    for (let s = start; s !== END_OF_CHAIN && list.length < limit; ) {
      if (!valid(s) || seen.has(s)) return null;
      seen.add(s);
      list.push(s);
      const n = next(s);
      if (n === null) return null;
      s = n;
    }
    return list;
  };

  const directory = chain(i32(0x30), sectors);
  if (!directory || directory.length === 0) return null;
  interface Entry {
    name: string;
    type: number;
    left: number;
    right: number;
    child: number;
    start: number;
    size: number;
    sizeHigh: number;
  }
  const entries: Entry[] = [];
  for (const sector of directory) {
    for (let e = at(sector); e < at(sector) + size; e += 128) {
      const length = Math.min(u16(e + 64), 64);
      let name = '';
      for (let c = 0; c + 1 < length; c += 2) name += String.fromCharCode(u16(e + c));
      entries.push({
        name: name.replace(/\0/g, '').toUpperCase(),
        type: file[e + 66],
        left: i32(e + 68),
        right: i32(e + 72),
        child: i32(e + 76),
        start: i32(e + 116),
        size: i32(e + 120),
        sizeHigh: i32(e + 124),
      });
    }
  }
  if (entries[0].type !== 5) return null;
  const named = (name: string) => entries.filter((e) => e.type !== 0 && e.name === name);
  if (named('ENCRYPTEDPACKAGE').length > 0 || named('ENCRYPTION').length > 0) return null;

  // The root's children: a tree through the left and right links, each entry met once.
  const children = new Set<number>();
  const pending = [entries[0].child];
  while (pending.length > 0) {
    const i = pending.pop()!;
    if (i === NO_STREAM) continue;
    if (i < 0 || i >= entries.length || children.has(i)) return null;
    children.add(i);
    pending.push(entries[i].left, entries[i].right);
  }

  const book = named('WORKBOOK').length > 0 ? 'WORKBOOK' : 'BOOK';
  const candidates = named(book);
  if (candidates.length !== 1) return null;
  const entry = candidates[0];
  if (!children.has(entries.indexOf(entry)) || entry.type !== 2) return null;
  if (entry.size < MINI_STREAM_CUTOFF || (major === 4 && entry.sizeHigh !== 0)) return null;
  const need = Math.ceil(entry.size / size);
  const sectorsOfStream = chain(entry.start, need);
  if (!sectorsOfStream || sectorsOfStream.length < need) return null;
  const data = new Uint8Array(entry.size);
  sectorsOfStream.forEach((sector, i) => {
    const from = at(sector);
    data.set(file.subarray(from, from + Math.min(size, entry.size - i * size)), i * size);
  });
  return { name: book === 'WORKBOOK' ? 'Workbook' : 'Book', data };
}

const BOF = 0x0809;
const EOF = 0x000a;
const FILEPASS = 0x002f;
const BOUNDSHEET = 0x0085;
const DIMENSIONS = 0x0200;
const INDEX = 0x020b;
const DBCELL = 0x00d7;
const ROW = 0x0208;
const FORMULA = 0x0006;
const MULRK = 0x00bd;
const MULBLANK = 0x00be;
const WORKSHEET = 0x0010;

/** Records that hold one cell or a run of cells of one row, the row first. */
const CELLS = new Set([0x0201, 0x0203, 0x0204, 0x0205, 0x027e, 0x00fd, 0x00d6, FORMULA, MULRK, MULBLANK]);
/** Records that belong to the formula just before them. */
const FORMULA_PARTS = new Set([0x0207 /* STRING */, 0x0221 /* ARRAY */, 0x04bc /* SHRFMLA */, 0x0236 /* TABLE */]);
/** Records that carry on the record before them. */
const CONTINUES = new Set([0x003c, 0x043c, 0x0812, 0x0875, 0x087f]);
/** Older versions' cells, dimensions and beginnings: the reader takes them as such in any version. */
const OLDER = new Set([0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0007, 0x0008, 0x0009, 0x0021, 0x0206, 0x0209, 0x0406, 0x0409]);

/**
 * A BIFF8 or BIFF5 workbook stream without the cell and row records of each
 * worksheet at or past `cap` rows from its used range's first row (so every
 * row shown stays), nor the row-block index records whose offsets they would
 * leave stale; each sheet's used range record stays, so the whole range is
 * still known. Null when nothing would be cut or anything is unexpected.
 */
export function cutBiffStream(stream: Uint8Array, cap: number): Uint8Array | null {
  const view = new DataView(stream.buffer, stream.byteOffset, stream.byteLength);
  const u16 = (at: number) => view.getUint16(at, true);
  const u32 = (at: number) => view.getUint32(at, true);
  // Kept runs of the stream, as [from, to) pairs.
  const kept: number[] = [];
  let outLength = 0;
  const keep = (from: number, to: number) => {
    if (kept.length > 0 && kept[kept.length - 1] === from) kept[kept.length - 1] = to;
    else kept.push(from, to);
    outLength += to - from;
  };
  // Whether a cell or row record goes: the index records alone are not worth a rewrite.
  let cut = false;
  let version = -1;
  let depth = 0;
  let substreams = 0;
  /** Where each top-level substream begins, before and after the cut. */
  const moved = new Map<number, number>();
  /** Sheet records: where their offset sits in the output, and the offset they hold. */
  const sheets: Array<{ at: number; target: number }> = [];
  // The worksheet being read at its top level, if any.
  let sheet: { limit: number; lastRow: number; firstCol: number; lastCol: number } | null | 'no range yet' = null;
  let inWorksheet = false;
  let previous: 'kept formula' | 'dropped formula' | 'dropped' | 'other' = 'other';

  let pos = 0;
  while (pos + 4 <= stream.length) {
    const type = u16(pos);
    const length = u16(pos + 2);
    const data = pos + 4;
    const end = data + length;
    // Past the last substream the reader stops; whatever follows stays as it is.
    if (depth === 0 && type !== BOF) break;
    if (end > stream.length) return null;
    if (type === FILEPASS || OLDER.has(type)) return null;
    let drop = false;
    if (type === BOF) {
      if (length < 4) return null;
      const v = u16(data);
      if (version < 0) {
        if ((v !== 0x0600 && v !== 0x0500) || u16(data + 2) !== 0x0005) return null;
        version = v;
      } else if (v !== version) return null;
      if (depth === 0) {
        moved.set(pos, outLength);
        inWorksheet = substreams > 0 && u16(data + 2) === WORKSHEET;
        sheet = inWorksheet ? 'no range yet' : null;
        substreams++;
      }
      depth++;
      previous = 'other';
    } else if (type === EOF) {
      depth--;
      previous = 'other';
    } else if (type === BOUNDSHEET) {
      if (depth !== 1 || substreams !== 1 || length < 4) return null;
      sheets.push({ at: outLength + 4, target: u32(data) });
    } else if (depth === 1 && inWorksheet) {
      if (type === DIMENSIONS) {
        if (sheet !== 'no range yet') return null;
        const wide = version === 0x0600;
        if (length < (wide ? 12 : 8)) return null;
        const firstRow = wide ? u32(data) : u16(data);
        const lastRow = wide ? u32(data + 4) : u16(data + 2);
        const firstCol = u16(data + (wide ? 8 : 4));
        const lastCol = u16(data + (wide ? 10 : 6));
        if (firstRow > lastRow || lastRow > 65536 || firstCol > lastCol) return null;
        // The range record's last row and column are one past the used ones.
        sheet = { limit: firstRow + cap, lastRow, firstCol, lastCol };
        previous = 'other';
      } else if (CELLS.has(type) || type === ROW) {
        if (sheet === 'no range yet' || sheet === null || length < 4) return null;
        const row = u16(data);
        if (row >= sheet.limit) {
          if (type !== ROW) {
            const first = u16(data + 2);
            const last = type === MULRK || type === MULBLANK ? (length >= 6 ? u16(end - 2) : -1) : first;
            // A cell outside the used range record would widen the range a whole read gives.
            if (last < first || row >= sheet.lastRow || first < sheet.firstCol || last >= sheet.lastCol) return null;
          }
          drop = true;
          cut = true;
        }
        previous = type === FORMULA ? (drop ? 'dropped formula' : 'kept formula') : drop ? 'dropped' : 'other';
      } else if (FORMULA_PARTS.has(type)) {
        if (previous === 'dropped formula') drop = true;
        else if (previous !== 'kept formula') return null;
        if (type === 0x0207) previous = drop ? 'dropped' : 'other';
      } else if (CONTINUES.has(type)) {
        drop = previous === 'dropped formula' || previous === 'dropped';
      } else if (type === INDEX || type === DBCELL) {
        drop = true;
        previous = 'dropped';
      } else {
        previous = 'other';
      }
    }
    if (!drop) keep(pos, end);
    if (depth === 0) {
      inWorksheet = false;
      sheet = null;
    }
    pos = end;
  }
  if (depth !== 0 || version < 0 || !cut) return null;
  if (pos < stream.length) keep(pos, stream.length);

  const out = new Uint8Array(outLength);
  let o = 0;
  for (let i = 0; i < kept.length; i += 2) {
    out.set(stream.subarray(kept[i], kept[i + 1]), o);
    o += kept[i + 1] - kept[i];
  }
  const outView = new DataView(out.buffer);
  for (const { at, target } of sheets) {
    const now = moved.get(target);
    // A sheet record that names no substream's beginning: the reader would look for it there.
    if (now === undefined) return null;
    outView.setUint32(at, now, true);
  }
  return out;
}

/** The part of the reader's compound-file reader and writer used here. */
export interface CompoundWriter {
  utils: {
    cfb_new(options?: { root?: string }): unknown;
    cfb_add(container: unknown, name: string, content: Uint8Array): unknown;
  };
  write(container: unknown, options: { type: 'array' }): ArrayBuffer | Uint8Array;
  read(data: Uint8Array, options: { type: 'array' }): unknown;
  find(container: unknown, path: string): { name: string; content: ArrayLike<number> } | null;
}

/**
 * The workbook stream as the reader's own compound-file reader finds it, for
 * files `workbookStream` finds irregular: only to take off an obfuscation the
 * reader cannot, so the stream is not cut.
 */
function readerStream(file: Uint8Array, compound: CompoundWriter): WorkbookStream | null {
  const container = compound.read(file, { type: 'array' });
  const entry = compound.find(container, '/Workbook') ?? compound.find(container, '/Book');
  return entry ? { name: entry.name, data: Uint8Array.from(entry.content) } : null;
}

/**
 * A compound-file workbook holding only its workbook stream, in the clear when
 * it was obfuscated with Excel's default password (see `deobfuscateBiffStream`)
 * and cut to the rows shown (see `cutBiffStream`), or null to read the file whole.
 */
export function cutLegacyWorkbook(file: Uint8Array, cap: number, compound: CompoundWriter): Uint8Array | null {
  let data: Uint8Array | null = null;
  let name = '';
  try {
    const stream = workbookStream(file);
    if (stream) {
      name = stream.name;
      const plain = deobfuscateBiffStream(stream.data);
      data = cutBiffStream(plain ?? stream.data, cap) ?? plain;
    } else if (SIGNATURE.every((b, i) => file[i] === b)) {
      const other = readerStream(file, compound);
      if (other) name = other.name;
      data = other && deobfuscateBiffStream(other.data);
    }
  } catch {
    // Whatever trips the cutter is left to the reader.
    return null;
  }
  if (!data) return null;
  const container = compound.utils.cfb_new({ root: 'R' });
  compound.utils.cfb_add(container, `/${name}`, data);
  const written = compound.write(container, { type: 'array' });
  return written instanceof Uint8Array ? written : new Uint8Array(written);
}
