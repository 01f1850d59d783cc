import JSZip from 'jszip';
import ExcelJS from 'exceljs';
import { describe, expect, it } from 'vitest';
import { MAX_CELL_CHARS, OMITTED, SHEET_CELL_BUDGET, SHEET_TEXT_BUDGET, boundSheetRows } from './sheetBudget';
import { LIVE } from './sheetTestKit';
import { loadLegacy } from './XlsViewer';
import { loadXlsx } from './XlsxViewer';

const cells = (rows: string[][]) => rows.reduce((n, r) => n + r.length, 0);
const chars = (rows: string[][]) => rows.reduce((n, r) => n + r.reduce((m, t) => m + t.length, 0), 0);
const grid = (rows: number, cols: number, text: (r: number, c: number) => string) =>
  Array.from({ length: rows }, (_, r) => Array.from({ length: cols }, (_, c) => text(r, c)));

describe('what one sheet may hand to the table', () => {
  it('leaves a sheet within both budgets as it is, a full-width single row included', () => {
    const rows = [grid(1, 16384, (_, c) => String(c))[0], ['a'.repeat(MAX_CELL_CHARS)], []];
    expect(boundSheetRows(rows)).toBe(rows);
  });

  it('200 rows across every column keep their leftmost columns, each cut row marked', () => {
    const rows = grid(200, 16384, (r, c) => `${r}:${c}`);
    const out = boundSheetRows(rows);
    expect(cells(out)).toBeLessThanOrEqual(SHEET_CELL_BUDGET);
    expect(out).toHaveLength(200);
    const width = out[0].length - 1;
    expect(width).toBeGreaterThan(200);
    for (const [r, row] of out.entries()) expect(row).toEqual([...rows[r].slice(0, width), OMITTED]);
  });

  it('a short row beside wide ones keeps all its cells', () => {
    const rows = [['x', 'y'], ...grid(199, 16384, () => '1')];
    const out = boundSheetRows(rows);
    expect(out[0]).toEqual(['x', 'y']);
    expect(out[1].at(-1)).toBe(OMITTED);
  });

  it('long texts are cut to a common length, marked, so the sheet stays within the text budget', () => {
    const huge = 'f'.repeat(1_000_000);
    const rows = grid(200, 3, () => huge);
    rows[0][0] = 'short';
    const out = boundSheetRows(rows);
    expect(chars(out)).toBeLessThanOrEqual(SHEET_TEXT_BUDGET);
    expect(out[0][0]).toBe('short');
    const cut = out[0][1];
    expect(cut.endsWith(OMITTED)).toBe(true);
    expect(cut.length).toBeGreaterThan(3000);
    expect(new Set(out.flat().slice(1))).toEqual(new Set([cut]));
  });

  it('one text past what a cell can hold is cut there; a surrogate pair is never split', () => {
    expect(boundSheetRows([['x'.repeat(MAX_CELL_CHARS + 10)]])).toEqual([['x'.repeat(MAX_CELL_CHARS) + OMITTED]]);
    const [[text]] = boundSheetRows([['x'.repeat(MAX_CELL_CHARS - 1) + '😀'.repeat(5)]]);
    expect(text).toBe('x'.repeat(MAX_CELL_CHARS - 1) + OMITTED);
  });
});

describe('workbooks built to swamp the table', () => {
  it('XLSX: one shared string of a megabyte in every cell of 200 rows', async () => {
    const wb = new ExcelJS.Workbook();
    const ws = wb.addWorksheet('bomb');
    const huge = 'ab'.repeat(500_000);
    for (let r = 1; r <= 300; r++) for (let c = 1; c <= 3; c++) ws.getCell(r, c).value = huge;
    const file = new File([(await wb.xlsx.writeBuffer()) as ArrayBuffer], 'bomb.xlsx');
    const [sheet] = await loadXlsx(file, LIVE);
    expect(sheet.rows).toHaveLength(200);
    expect(chars(sheet.rows)).toBeLessThanOrEqual(SHEET_TEXT_BUDGET);
    expect(sheet.rows[199][2]).toMatch(/^(ab)+a?…$/);
  }, 30_000);

  it('XLSX: a merged range across every column of the shown rows', async () => {
    const zip = await JSZip.loadAsync(
      await (async () => {
        const wb = new ExcelJS.Workbook();
        wb.addWorksheet('wide').getCell('A1').value = '合并';
        return wb.xlsx.writeBuffer();
      })(),
    );
    const path = 'xl/worksheets/sheet1.xml';
    const xml = (await zip.file(path)!.async('string')).replace('</sheetData>', '</sheetData><mergeCells count="1"><mergeCell ref="A1:XFD1048576"/></mergeCells>');
    zip.file(path, xml);
    const bytes = await zip.generateAsync({ type: 'uint8array' });
    const [sheet] = await loadXlsx(new File([bytes as Uint8Array<ArrayBuffer>], 'wide.xlsx'), LIVE);
    expect(sheet.rows).toHaveLength(200);
    expect(cells(sheet.rows)).toBeLessThanOrEqual(SHEET_CELL_BUDGET);
    expect(sheet.rows[199].slice(0, 3)).toEqual(['合并', '合并', '合并']);
    expect(sheet.rows[199].at(-1)).toBe(OMITTED);
  }, 30_000);

  it('legacy: a used range a thousand columns wide', async () => {
    const XLSX = await import('@e965/xlsx');
    const ws = XLSX.utils.aoa_to_sheet([['a']]);
    ws['ALL300'] = { t: 's', v: 'far' };
    ws['!ref'] = 'A1:ALL300';
    const wb = XLSX.utils.book_new();
    XLSX.utils.book_append_sheet(wb, ws, 'S');
    const bytes = XLSX.write(wb, { bookType: 'xlsb', type: 'array' }) as ArrayBuffer;
    const [sheet] = await loadLegacy(new File([bytes], 'wide.xlsb'), LIVE);
    expect(cells(sheet.rows)).toBeLessThanOrEqual(SHEET_CELL_BUDGET);
    expect(sheet.rows[0][0]).toBe('a');
  }, 30_000);
});
