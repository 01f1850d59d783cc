import type { CellValue, Row, Workbook, Worksheet } from 'exceljs';
import type { SheetPreview } from '../common/SpreadsheetTable';

/** What the row walk needs of a cell whose value is a formula (its value object can drop falsy results). */
interface FormulaCell {
  result?: unknown;
  formula?: string;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null;
}

function isFormula(value: unknown): boolean {
  return isObject(value) && ('formula' in value || 'sharedFormula' in value);
}

/**
 * The one plain text shown for a cell value as exceljs delivers it: values as
 * stored, never formatted. `cell` is consulted for formulas only.
 */
export function cellText(value: unknown, cell?: FormulaCell): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  // Shortest round-trip form: plain from 1e-6 up to 1e21, exponent form outside.
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  // The default long local date-time form, e.g. "Fri Mar 15 2024 08:00:00 GMT+0800 (China Standard Time)".
  if (value instanceof Date) return value.toString();
  if (!isObject(value)) return '';
  if ('error' in value) return typeof value.error === 'string' ? value.error : '';
  if (Array.isArray(value.richText)) {
    return value.richText.map((run: unknown) => (isObject(run) && typeof run.text === 'string' ? run.text : '')).join('');
  }
  if (isFormula(value)) {
    // The value object drops falsy results (0, false, ""); the cell keeps them.
    const result = 'result' in value ? value.result : cell?.result;
    if (result !== undefined && result !== null) return cellText(result);
    const formula = cell?.formula ?? (typeof value.formula === 'string' ? value.formula : undefined);
    return formula ? `=${formula}` : '';
  }
  if ('text' in value) return cellText(value.text);
  return '';
}

/** Rows numbered up to `cap` that hold a value, as texts from column A to the last non-empty column. */
export function worksheetRows(sheet: Pick<Worksheet, 'eachRow'>, cap: number): string[][] {
  const rows: string[][] = [];
  sheet.eachRow({ includeEmpty: false }, (row: Row, rowNumber: number) => {
    // The walk passes over every row; only reading the values is limited.
    if (rowNumber > cap) return;
    const values = row.values as CellValue[] | Record<string, CellValue>;
    if (!Array.isArray(values)) return;
    let last = values.length - 1;
    while (last >= 1 && (values[last] === undefined || values[last] === null)) last--;
    if (last < 1) return;
    const texts = new Array<string>(last);
    for (let c = 1; c <= last; c++) {
      const v = values[c];
      texts[c - 1] = isFormula(v) ? cellText(v, row.getCell(c) as FormulaCell) : cellText(v);
    }
    rows.push(texts);
  });
  return rows;
}

/** Every sheet in workbook order, hidden ones included. */
export function workbookSheets(workbook: Pick<Workbook, 'worksheets'>, cap: number): SheetPreview[] {
  return workbook.worksheets.map((sheet) => ({ name: sheet.name, rows: worksheetRows(sheet, cap) }));
}
