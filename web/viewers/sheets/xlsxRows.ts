import type { CellObject, Range, WorkBook, WorkSheet } from '@e965/xlsx';
import { boundSheetRows } from './sheetBudget';
import type { SheetPreview } from '../common/SpreadsheetTable';

/**
 * How the reader reads an OOXML workbook for the walk below: cells by row, with
 * their number formats (dates are told by them); empty cells kept as stubs, so
 * that a formula stored without its result is not dropped; no markup made.
 */
export const XLSX_READ_OPTIONS = { type: 'array', dense: true, cellNF: true, cellHTML: false, sheetStubs: true } as const;

/** What the row walk needs of the reader: its number-format test. */
export interface XlsxFormats {
  SSF: { is_date(format: string): boolean };
}

// The texts the reader's error codes stand for, should a cell come without its display text.
const ERROR_TEXT: Record<number, string> = {
  0x00: '#NULL!',
  0x07: '#DIV/0!',
  0x0f: '#VALUE!',
  0x17: '#REF!',
  0x1d: '#NAME?',
  0x24: '#NUM!',
  0x2a: '#N/A',
  0x2b: '#GETTING_DATA',
};

/** The widest sheet the format allows (column XFD). */
const MAX_COLUMNS = 16384;

const DAY_MS = 24 * 3600 * 1000;
// Serial day 25569 is 1970-01-01; 1904-based workbooks count 1462 days later.
const UNIX_EPOCH_SERIAL = 25569;
const DAYS_1900_TO_1904 = 1462;

/** A date serial as the point in time it names, read as UTC and rounded to the millisecond. */
export function serialDate(serial: number, date1904: boolean): Date {
  return new Date(Math.round((serial - UNIX_EPOCH_SERIAL + (date1904 ? DAYS_1900_TO_1904 : 0)) * DAY_MS));
}

/**
 * The one plain text shown for a cell: its value as stored, never formatted,
 * except that a number with a date or time format is shown as that point in
 * time in the default long local form. Null for a cell without any value.
 */
export function cellText(cell: CellObject | undefined, date1904: boolean, formats: XlsxFormats): string | null {
  if (!cell) return null;
  const { v } = cell;
  switch (cell.t) {
    case 'n':
      if (typeof v !== 'number') break;
      // Shortest round-trip form: plain from 1e-6 up to 1e21, exponent form outside.
      if (typeof cell.z === 'string' && formats.SSF.is_date(cell.z)) return serialDate(v, date1904).toString();
      return String(v);
    case 'b':
      return v ? 'true' : 'false';
    case 'e':
      return typeof cell.w === 'string' ? cell.w : typeof v === 'number' ? (ERROR_TEXT[v] ?? '') : '';
    case 'd':
      return v instanceof Date ? v.toString() : null;
    case 's':
      if (v === undefined || v === null) break;
      return String(v);
    default:
      break;
  }
  // A formula the writer left without a cached result.
  return typeof cell.f === 'string' && cell.f ? `=${cell.f}` : null;
}

/**
 * Rows numbered up to `cap` that hold a value, as texts from column A to the
 * last non-empty column. Every cell a merged range covers shows the text of the
 * range's top-left cell.
 */
export function worksheetRows(sheet: WorkSheet, cap: number, date1904: boolean, formats: XlsxFormats): string[][] {
  const data: Array<Array<CellObject | undefined> | undefined> = sheet['!data'] ?? [];
  const rows = new Map<number, Array<string | null>>();
  const limit = Math.min(data.length, cap);
  for (let r = 0; r < limit; r++) {
    const cells = data[r];
    if (!cells) continue;
    const texts: Array<string | null> = [];
    for (let c = 0; c < cells.length; c++) {
      const text = cellText(cells[c], date1904, formats);
      if (text !== null) texts[c] = text;
    }
    if (texts.length > 0) rows.set(r, texts);
  }
  const merges: Range[] = sheet['!merges'] ?? [];
  // Valid ranges never overlap, so the shown rows hold at most this many covered cells; hostile ones stop there.
  let budget = cap * MAX_COLUMNS;
  for (const m of merges) {
    if (m.s.r >= cap || m.s.r < 0 || m.s.c < 0 || m.e.r < m.s.r || m.e.c < m.s.c) continue;
    const text = rows.get(m.s.r)?.[m.s.c];
    if (text === undefined || text === null) continue;
    const lastRow = Math.min(m.e.r, cap - 1);
    const lastCol = Math.min(m.e.c, MAX_COLUMNS - 1);
    for (let r = m.s.r; r <= lastRow; r++) {
      let texts = rows.get(r);
      if (!texts) rows.set(r, (texts = []));
      for (let c = m.s.c; c <= lastCol; c++) texts[c] = text;
      budget -= lastCol - m.s.c + 1;
    }
    if (budget <= 0) break;
  }
  return [...rows.keys()]
    .sort((a, b) => a - b)
    .map((r) => Array.from(rows.get(r)!, (t) => t ?? ''));
}

/** Every worksheet in workbook order, hidden ones included; chart sheets hold no cells and are left out. */
export function workbookSheets(workbook: WorkBook, cap: number, formats: XlsxFormats): SheetPreview[] {
  const date1904 = Boolean(workbook.Workbook?.WBProps?.date1904);
  const sheets: SheetPreview[] = [];
  for (const name of workbook.SheetNames) {
    const sheet = Object.prototype.hasOwnProperty.call(workbook.Sheets, name) ? workbook.Sheets[name] : undefined;
    if (sheet?.['!type'] === 'chart') continue;
    sheets.push({ name, rows: sheet ? boundSheetRows(worksheetRows(sheet, cap, date1904, formats)) : [] });
  }
  return sheets;
}
