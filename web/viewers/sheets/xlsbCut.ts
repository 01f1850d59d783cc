import { MAX_ENTRY_UNCOMPRESSED } from '../../shell/limits';
import type { DirectoryEntry } from '../common/zipDirectory';
import { inflateEntry, rebuildWorkbook } from './sheetCut';

// Record types of a worksheet part.
const ROW_HEADER = 0x0000;
const CELL_FIRST = 0x0001; // BrtCellBlank
const CELL_LAST = 0x0012; // BrtShortIsst
const CELL_RICH_STRING = 0x003e;
const CELL_META = 0x0031;
const VALUE_META = 0x0032;
const BEGIN_SHEET = 0x0081;
const BEGIN_SHEET_DATA = 0x0091;
const END_SHEET_DATA = 0x0092;
const DIMENSION = 0x0094;
const ARRAY_FORMULA = 0x01aa;
const SHARED_FORMULA = 0x01ab;
const DATA_TABLE = 0x01ac;
const ROW_DESCENT = 0x0400;
// The reader skips unknown records between these, so its state after them must not depend on what is dropped.
const FUTURE_BEGIN = 0x0023;
const FUTURE_END = 0x0024;
const ALTERNATE_BEGIN = 0x0025;
const ALTERNATE_END = 0x0026;

const isCell = (type: number): boolean => (type >= CELL_FIRST && type <= CELL_LAST) || type === CELL_RICH_STRING;

/** What may stand among the rows that are dropped: rows, their cells and what belongs to a cell or a row. */
function droppable(type: number): boolean {
  switch (type) {
    case ROW_HEADER:
    case CELL_META:
    case VALUE_META:
    case ARRAY_FORMULA:
    case SHARED_FORMULA:
    case DATA_TABLE:
    case ROW_DESCENT:
    case FUTURE_BEGIN:
    case FUTURE_END:
    case ALTERNATE_BEGIN:
    case ALTERNATE_END:
      return true;
    default:
      return isCell(type);
  }
}

/** The reader's skip state after a record of `type`. */
function passAfter(type: number, pass: boolean): boolean {
  if (type === FUTURE_BEGIN || type === ALTERNATE_BEGIN) return true;
  if (type === FUTURE_END || type === ALTERNATE_END) return false;
  return pass;
}

const EMPTY = new Uint8Array(0);

/** A little-endian unsigned 32-bit number, as the reader takes row numbers. */
function u32(buf: Uint8Array, at: number): number {
  return (buf[at] | (buf[at + 1] << 8) | (buf[at + 2] << 16) | (buf[at + 3] << 24)) >>> 0;
}

/**
 * Cuts one XLSB worksheet part while it streams by. Each record is a type of
 * one or two bytes and a length of one to four, seven bits a byte, then its
 * body. Everything before the first row at or past the sheet's limit (its used
 * range's first row plus `cap`, so every shown row stays) is kept, the rows
 * from there to the end of the cell table are dropped with their cells, and
 * everything after the cell table (merged ranges, hyperlinks and the like) is
 * kept. Anything unexpected (a malformed or truncated record, no used range
 * before the cell table, a row under the limit after a dropped one, a record
 * among the dropped rows that is not a row's or a cell's) makes `finish`
 * return null, and the caller keeps the sheet whole.
 */
export class XlsbSheetCutter {
  private phase: 'start' | 'head' | 'rows' | 'drop' | 'tail' | 'unsure' = 'start';
  private carry: Uint8Array = EMPTY;
  /** Body bytes of the current record still to come, and whether they are kept. */
  private skip = 0;
  private skipKept = true;
  private limit = -1;
  private dropped = false;
  /** The reader's skip state over every record, and over the kept ones only. */
  private passWhole = false;
  private passCut = false;
  private readonly out: Uint8Array[] = [];

  constructor(private readonly cap: number) {}

  /** Takes the next inflated bytes; false once the sheet is known to stay whole. */
  push(chunk: Uint8Array): boolean {
    if (this.phase === 'unsure') return false;
    let buf = chunk;
    if (this.carry.length > 0) {
      buf = new Uint8Array(this.carry.length + chunk.length);
      buf.set(this.carry);
      buf.set(chunk, this.carry.length);
      this.carry = EMPTY;
    }
    let p = 0;
    if (this.skip > 0) {
      p = Math.min(this.skip, buf.length);
      if (this.skipKept) this.out.push(buf.slice(0, p));
      this.skip -= p;
      if (this.skip > 0) return true;
    }
    let keptFrom = -1;
    const len = buf.length;
    while (p < len) {
      // The header: a type of one or two bytes, a length of one to four.
      let q = p;
      let type = buf[q++];
      if (type & 0x80) {
        if (q >= len) break;
        const high = buf[q++];
        if (high & 0x80) return this.giveUp();
        type = (type & 0x7f) | (high << 7);
      }
      let size = 0;
      let complete = false;
      for (let i = 0; i < 4 && q < len; i++) {
        const b = buf[q++];
        size |= (b & 0x7f) << (7 * i);
        if (!(b & 0x80)) {
          complete = true;
          break;
        }
        if (i === 3) return this.giveUp();
      }
      if (!complete) break;
      // Bodies read here: a row's number, the used range's first row.
      const needs = type === ROW_HEADER && this.phase !== 'head' ? 4 : type === DIMENSION ? 16 : 0;
      if (needs > 0 && size < needs) return this.giveUp();
      if (q + needs > len) break;
      const keep = this.take(type, buf, q);
      if (keep === null) return this.giveUp();
      this.passWhole = passAfter(type, this.passWhole);
      if (keep) {
        this.passCut = passAfter(type, this.passCut);
        if (keptFrom < 0) keptFrom = p;
      } else if (keptFrom >= 0) {
        this.out.push(buf.slice(keptFrom, p));
        keptFrom = -1;
      }
      const end = q + size;
      if (end > len) {
        this.skip = end - len;
        this.skipKept = keep;
        p = len;
        break;
      }
      p = end;
    }
    if (keptFrom >= 0) this.out.push(buf.slice(keptFrom, p));
    if (p < len) this.carry = buf.slice(p);
    return true;
  }

  /** The cut part, or null to keep the sheet whole (nothing to drop included). */
  finish(): Uint8Array | null {
    if (this.phase !== 'tail' || !this.dropped || this.skip > 0 || this.carry.length > 0) return null;
    let total = 0;
    for (const piece of this.out) total += piece.length;
    const bytes = new Uint8Array(total);
    let at = 0;
    for (const piece of this.out) {
      bytes.set(piece, at);
      at += piece.length;
    }
    return bytes;
  }

  private giveUp(): false {
    this.phase = 'unsure';
    this.out.length = 0;
    this.carry = EMPTY;
    return false;
  }

  /** Moves on by one record whose body starts at `body`: whether it is kept, null when the sheet must stay whole. */
  private take(type: number, buf: Uint8Array, body: number): boolean | null {
    switch (this.phase) {
      case 'start':
        // Other binary parts (the workbook, strings, styles) start otherwise.
        if (type !== BEGIN_SHEET) return null;
        this.phase = 'head';
        return true;
      case 'head':
        if (type === DIMENSION) {
          this.limit = u32(buf, body) + this.cap;
        } else if (type === BEGIN_SHEET_DATA) {
          if (this.limit < 0) return null;
          this.phase = 'rows';
        } else if (type === ROW_HEADER || type === END_SHEET_DATA || isCell(type)) {
          return null;
        }
        return true;
      case 'rows':
        if (type === ROW_HEADER && u32(buf, body) >= this.limit) {
          this.phase = 'drop';
          this.dropped = true;
          return false;
        }
        // The used range read last is the one the reader keeps.
        if (type === DIMENSION || type === BEGIN_SHEET_DATA) return null;
        if (type === END_SHEET_DATA) this.phase = 'tail';
        return true;
      case 'drop':
        if (type === END_SHEET_DATA) {
          if (this.passWhole !== this.passCut) return null;
          this.phase = 'tail';
          return true;
        }
        // Rows out of order: a cell's column may follow on from a dropped one.
        if (!droppable(type) || (type === ROW_HEADER && u32(buf, body) < this.limit)) return null;
        return false;
      case 'tail':
        // Cells here would belong to the last row read, which is a dropped one.
        if (type === ROW_HEADER || isCell(type) || type === DIMENSION || type === BEGIN_SHEET_DATA || type === ARRAY_FORMULA || type === SHARED_FORMULA) {
          return null;
        }
        return true;
      default:
        return null;
    }
  }
}

/** The worksheet part cut after its shown rows, or null to keep it whole. */
export async function cutXlsbSheet(data: Uint8Array, entry: DirectoryEntry, cap: number): Promise<Uint8Array | null> {
  const cutter = new XlsbSheetCutter(cap);
  await inflateEntry(data, entry.method, (bytes) => cutter.push(bytes), Math.min(entry.size, MAX_ENTRY_UNCOMPRESSED));
  return cutter.finish();
}

/**
 * An XLSB workbook with every worksheet cut after the rows shown from its used
 * range's first row on (see `XlsbSheetCutter`); anything else, a compound file
 * included, comes back as it is.
 */
export function cutXlsbWorkbook(bytes: Uint8Array, cap: number): Promise<Uint8Array> {
  // The reader takes a part named ".bin" for a binary one.
  return rebuildWorkbook(bytes, (path, data, entry) => (path.endsWith('.bin') ? cutXlsbSheet(data, entry, cap) : Promise.resolve(null)));
}
