import * as XLSX from '@e965/xlsx';
import type { CellObject } from '@e965/xlsx';
import ExcelJS from 'exceljs';
import JSZip from 'jszip';
import { beforeAll, describe, expect, it } from 'vitest';
import { LIVE } from './sheetTestKit';
import type { SheetPreview } from '../common/SpreadsheetTable';
import { loadXlsx } from './XlsxViewer';
import { cellText } from './xlsxRows';

type Sheet = ExcelJS.Worksheet;

async function xlsxFile(build: (wb: ExcelJS.Workbook) => void, name = 'book.xlsx'): Promise<File> {
  const wb = new ExcelJS.Workbook();
  build(wb);
  const buffer = await wb.xlsx.writeBuffer();
  return new File([buffer as ArrayBuffer], name);
}

const load = (file: File): Promise<SheetPreview[]> => loadXlsx(file, LIVE);

const localDate = (y: number, m: number, d: number) => new Date(Date.UTC(y, m - 1, d)).toString();

// One worksheet per case, named after it; the expected rows of that sheet.
const valueCases: Array<[string, (ws: Sheet) => void, string[][]]> = [
  ['shortest round trip', (ws) => (ws.getCell('A1').value = 0.30000000000000004), [['0.30000000000000004']]],
  ['plain decimal', (ws) => (ws.getCell('A1').value = 1234567.891), [['1234567.891']]],
  ['1e21 and small', (ws) => ((ws.getCell('A1').value = 1e21), (ws.getCell('B1').value = 1.5e-7), (ws.getCell('C1').value = 0.000001)), [['1e+21', '1.5e-7', '0.000001']]],
  ['percentage unformatted', (ws) => ((ws.getCell('A1').value = 0.25), (ws.getCell('A1').numFmt = '0%')), [['0.25']]],
  ['currency unformatted', (ws) => ((ws.getCell('A1').value = 1234.5), (ws.getCell('A1').numFmt = '"¥"#,##0.00')), [['1234.5']]],
  ['booleans', (ws) => ((ws.getCell('A1').value = true), (ws.getCell('B1').value = false)), [['true', 'false']]],
  ['1900 date', (ws) => ((ws.getCell('A1').value = 45366), (ws.getCell('A1').numFmt = 'yyyy-mm-dd')), [[localDate(2024, 3, 15)]]],
  ['merged range', (ws) => ((ws.getCell('A1').value = '合并'), ws.mergeCells('A1:C1')), [['合并', '合并', '合并']]],
  ['formula with result', (ws) => (ws.getCell('A1').value = { formula: 'B1*2', result: 42 } as ExcelJS.CellValue), [['42']]],
  ['formula with falsy result', (ws) => ((ws.getCell('A1').value = { formula: 'B1*0', result: 0 } as ExcelJS.CellValue), (ws.getCell('B1').value = { formula: '1=2', result: false } as ExcelJS.CellValue)), [['0', 'false']]],
  ['formula without result', (ws) => (ws.getCell('A1').value = { formula: 'SUM(B1:B3)' } as ExcelJS.CellValue), [['=SUM(B1:B3)']]],
  ['shared formula', (ws) => {
    ws.getCell('A1').value = { formula: 'B1+1', result: 5, shareType: 'shared', ref: 'A1:A2' } as ExcelJS.CellValue;
    ws.getCell('A2').value = { sharedFormula: 'A1' } as ExcelJS.CellValue;
  }, [['5'], ['=B2+1']]],
  ['formula with error result', (ws) => (ws.getCell('A1').value = { formula: '1/0', result: { error: '#DIV/0!' } } as ExcelJS.CellValue), [['#DIV/0!']]],
  ['rich text', (ws) => (ws.getCell('A1').value = { richText: [{ text: '晴' }, { text: '川', font: { bold: true } }] }), [['晴川']]],
  ['hyperlink', (ws) => (ws.getCell('A1').value = { text: '官网', hyperlink: 'https://example.invalid/' }), [['官网']]],
  ['error', (ws) => ((ws.getCell('A1').value = { error: '#DIV/0!' } as ExcelJS.CellValue), (ws.getCell('B1').value = { error: '#N/A' } as ExcelJS.CellValue)), [['#DIV/0!', '#N/A']]],
  ['markup text', (ws) => (ws.getCell('A1').value = '<img src=x onerror=alert(1)>'), [['<img src=x onerror=alert(1)>']]],
];

describe('XLSX value to text', () => {
  let sheets: SheetPreview[];
  beforeAll(async () => {
    sheets = await load(await xlsxFile((wb) => valueCases.forEach(([name, fill]) => fill(wb.addWorksheet(name)))));
  });

  it.each(valueCases)('%s', (name, _fill, rows) => {
    expect(sheets.find((s) => s.name === name)?.rows).toEqual(rows);
  });

  it('a 1904-based workbook counts serials from 1904-01-01', async () => {
    const [sheet] = await load(
      await xlsxFile((wb) => {
        wb.properties.date1904 = true;
        const ws = wb.addWorksheet('d');
        ws.getCell('A1').value = 0;
        ws.getCell('A1').numFmt = 'yyyy-mm-dd';
        ws.getCell('B1').value = 7;
        ws.getCell('B1').numFmt = 'yyyy-mm-dd';
      }),
    );
    expect(sheet.rows).toEqual([[localDate(1904, 1, 1), localDate(1904, 1, 8)]]);
  });

  it.each<[CellObject | undefined, string | null]>([
    [undefined, null],
    [{ t: 'z' }, null],
    [{ t: 'n', v: -0.5 }, '-0.5'],
    [{ t: 'n', v: 43832, z: 'yyyy-mm-dd' }, localDate(2020, 1, 2)],
    [{ t: 'n', v: 0.5, z: '0.0 "m"' }, '0.5'],
    [{ t: 'e', v: 0x2a }, '#N/A'],
    [{ t: 'e', v: 0x07, w: '#DIV/0!' }, '#DIV/0!'],
    [{ t: 's', v: '' }, ''],
    [{ t: 'n', f: 'SUM(A1:A3)' }, '=SUM(A1:A3)'],
  ])('%j gives %j', (cell, text) => {
    expect(cellText(cell, false, XLSX)).toBe(text);
  });
});

describe('XLSX row walk', () => {
  it('keeps sheet rows up to 200 only, in order, and walks past them', async () => {
    const [sheet] = await load(
      await xlsxFile((wb) => {
        const ws = wb.addWorksheet('long');
        for (let r = 150; r <= 400; r++) ws.getCell(r, 1).value = `r${r}`;
      }),
    );
    expect(sheet.rows).toHaveLength(51);
    expect(sheet.rows[0]).toEqual(['r150']);
    expect(sheet.rows[50]).toEqual(['r200']);
  });

  it('leaves out empty rows and keeps every text under its own column', async () => {
    const sheets = await load(
      await xlsxFile((wb) => {
        const gaps = wb.addWorksheet('gaps');
        gaps.getCell('A1').value = 1;
        gaps.getCell('A5').value = 5;
        gaps.getCell('C5').value = 'c';
        gaps.getCell('A9').value = 9;
        const right = wb.addWorksheet('right');
        right.getCell('C1').value = 'x';
        right.getCell('D2').value = 'y';
      }),
    );
    expect(sheets.map((s) => s.rows)).toEqual([
      [['1'], ['5', '', 'c'], ['9']],
      [['', '', 'x'], ['', '', '', 'y']],
    ]);
  });

  it('includes hidden and very hidden sheets in workbook order', async () => {
    const sheets = await load(
      await xlsxFile((wb) => {
        wb.addWorksheet('shown').getCell('A1').value = 'a';
        wb.addWorksheet('hidden', { state: 'hidden' }).getCell('A1').value = 'b';
        wb.addWorksheet('deep', { state: 'veryHidden' }).getCell('A1').value = 'c';
      }),
    );
    expect(sheets.map((s) => [s.name, s.rows])).toEqual([
      ['shown', [['a']]],
      ['hidden', [['b']]],
      ['deep', [['c']]],
    ]);
  });

  it('reads a cell at the last column and a 32,767-character string', async () => {
    const long = '长'.repeat(32767);
    const [sheet] = await load(
      await xlsxFile((wb) => {
        const ws = wb.addWorksheet('wide');
        ws.getCell('A1').value = 'first';
        ws.getCell('XFD1').value = 'last';
        ws.getCell('A2').value = long;
      }),
    );
    expect(sheet.rows[0]).toHaveLength(16384);
    expect(sheet.rows[0][16383]).toBe('last');
    expect(sheet.rows[0][1]).toBe('');
    expect(sheet.rows[1]).toEqual([long]);
  });
});

describe('XLSX failures', () => {
  it('rejects a ZIP that is not a workbook and one over the entry limit', { timeout: 30000 }, async () => {
    const junk = new JSZip();
    junk.file('xl/workbook.xml', '<not-xml');
    await expect(loadXlsx(new File([(await junk.generateAsync({ type: 'uint8array' })) as BlobPart], 'bad.xlsx'), LIVE)).rejects.toThrow();

    const many = new JSZip();
    for (let i = 0; i <= 10000; i++) many.file(`xl/e${i}.xml`, '');
    await expect(loadXlsx(new File([(await many.generateAsync({ type: 'uint8array' })) as BlobPart], 'many.xlsx'), LIVE)).rejects.toThrow(
      /超过安全上限/,
    );
  });

});
