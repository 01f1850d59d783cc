import type { WorkBook, utils as SheetUtils } from '@e965/xlsx';
import { boundSheetRows } from './sheetBudget';
import type { SheetPreview } from '../common/SpreadsheetTable';

const REF = /^\$?([A-Z]+)\$?(\d+):\$?([A-Z]+)\$?(\d+)$/i;

/**
 * The range to convert for a sheet whose used range is `ref`: null means the
 * whole used range; otherwise at most `cap` rows from its first row.
 */
export function previewRange(ref: string | undefined, cap = 200): string | null {
  if (!ref) return null;
  const m = REF.exec(ref);
  if (!m) return null;
  const s = Number(m[2]);
  const e = Number(m[4]);
  if (!Number.isFinite(s) || !Number.isFinite(e) || e - s + 1 <= cap) return null;
  return `${m[1]}${s}:${m[3]}${s + cap - 1}`;
}

type Utils = Pick<typeof SheetUtils, 'sheet_to_json'>;

/** Formatted display texts of the first `cap` non-blank rows of every sheet, hidden ones included. */
export function legacySheets(utils: Utils, workbook: Pick<WorkBook, 'SheetNames' | 'Sheets'>, cap: number): SheetPreview[] {
  return workbook.SheetNames.map((name) => {
    const sheet = Object.prototype.hasOwnProperty.call(workbook.Sheets, name) ? workbook.Sheets[name] : undefined;
    // A read limited to its first rows keeps the sheet's whole used range aside.
    const ref = sheet?.['!fullref'] ?? sheet?.['!ref'];
    if (!sheet || !ref) return { name, rows: [] };
    const rows = utils.sheet_to_json<unknown[]>(sheet, {
      header: 1,
      raw: false,
      defval: '',
      blankrows: false,
      range: previewRange(ref, cap) ?? undefined,
    });
    return {
      name,
      rows: boundSheetRows(rows.slice(0, cap).map((row) => Array.from(row, (v) => (v === undefined || v === null ? '' : String(v))))),
    };
  });
}

/**
 * How many rows a read limited by row count must take so that every sheet
 * keeps the rows `legacySheets` shows (its used range may start further
 * down): 0 when the limited read already holds them all.
 */
export function rowsStillNeeded(workbook: Pick<WorkBook, 'SheetNames' | 'Sheets'>, rowsRead: number, cap: number): number {
  let need = 0;
  for (const name of workbook.SheetNames) {
    const sheet = Object.prototype.hasOwnProperty.call(workbook.Sheets, name) ? workbook.Sheets[name] : undefined;
    const ref = sheet?.['!fullref'] ?? sheet?.['!ref'];
    const m = ref ? REF.exec(ref) : null;
    if (!m) continue;
    const last = Math.min(Number(m[2]) + cap - 1, Number(m[4]));
    if (last > rowsRead) need = Math.max(need, last);
  }
  return need;
}
