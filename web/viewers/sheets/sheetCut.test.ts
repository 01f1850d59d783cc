import * as XLSX from '@e965/xlsx';
import ExcelJS from 'exceljs';
import JSZip from 'jszip';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { PartLargerThanDeclared, SheetCutter, cutWorkbook } from './sheetCut';
import type { SheetPreview } from '../common/SpreadsheetTable';
import { SHEET_ROW_CAP } from './workbookLimits';
import { loadXlsx } from './XlsxViewer';
import { XLSX_READ_OPTIONS, workbookSheets } from './xlsxRows';
import { CORPUS, LIVE, corpusFiles, outcome } from './sheetTestKit';


const fileOf = (bytes: Uint8Array): File => new File([bytes as Uint8Array<ArrayBuffer>], 'book.xlsx');

/** What the viewer shows without the cut: the reader over the whole file. */
function fullParse(bytes: Uint8Array): SheetPreview[] {
  const wb = XLSX.read(bytes, XLSX_READ_OPTIONS);
  const sheets = workbookSheets(wb, SHEET_ROW_CAP, XLSX);
  if (sheets.length === 0) throw new Error('no worksheet');
  return sheets;
}

/** A workbook with everything that could tell a cut sheet from a whole one, around row 200. */
async function trickyWorkbook(): Promise<Uint8Array> {
  const wb = new ExcelJS.Workbook();
  const ws = wb.addWorksheet('数据');
  for (let r = 1; r <= 1000; r++) {
    if (r % 7 === 3) continue;
    ws.getCell(r, 1).value = r;
    ws.getCell(r, 2).value = `词${r % 37}`;
    if (r % 11 === 0) ws.getCell(r, 5).value = { formula: `A${r}*2`, result: r * 2 } as ExcelJS.CellValue;
    if (r % 13 === 0) ws.getCell(r, 4).value = new Date(Date.UTC(2024, 0, r % 28));
    if (r % 17 === 0) ws.getCell(r, 3).value = { richText: [{ text: '晴' }, { text: `川${r}`, font: { bold: true } }] };
  }
  ws.getCell('F1').value = '合并';
  ws.mergeCells('F1:H2');
  ws.getCell('F199').value = '跨过上限';
  ws.mergeCells('F199:G202');
  ws.getCell('F900').value = '远处合并';
  ws.mergeCells('F900:H901');
  ws.getCell('I10').value = { text: '链接', hyperlink: 'https://example.invalid/' };
  ws.getCell('I600').value = { text: '远处链接', hyperlink: 'https://example.invalid/far' };
  ws.getCell('J1').value = { formula: 'A1+1', result: 2, shareType: 'shared', ref: 'J1:J400' } as ExcelJS.CellValue;
  for (let r = 2; r <= 400; r++) ws.getCell(r, 10).value = { sharedFormula: 'J1' } as ExcelJS.CellValue;
  const late = wb.addWorksheet('late start');
  for (let r = 150; r <= 400; r++) late.getCell(r, 3).value = `c${r}`;
  const hidden = wb.addWorksheet('hidden', { state: 'hidden' });
  hidden.getCell('B201').value = 'past the cap';
  hidden.getCell('A200').value = 'last shown';
  wb.addWorksheet('empty');
  return new Uint8Array((await wb.xlsx.writeBuffer()) as ArrayBuffer);
}

describe('a workbook cut after the shown rows gives exactly the cells of a whole read', () => {
  it('generated workbook: shared strings, formulas, merges and links across the cap', async () => {
    const bytes = await trickyWorkbook();
    const cut = await cutWorkbook(bytes, SHEET_ROW_CAP);
    const sheet = await (await JSZip.loadAsync(cut)).file('xl/worksheets/sheet1.xml')!.async('string');
    expect(sheet).toContain('<row r="200"');
    expect(sheet).not.toContain('<row r="201"');
    expect(sheet).toContain('F900:H901');
    const full = fullParse(bytes);
    expect(full[0].rows.length).toBeGreaterThan(150);
    expect(fullParse(cut)).toEqual(full);
    expect(await loadXlsx(fileOf(bytes), LIVE)).toEqual(full);
  }, 60_000);

  it('generated workbook with the XML rewritten: prefixed names, rows out of order', async () => {
    const zip = await JSZip.loadAsync(await trickyWorkbook());
    const path = 'xl/worksheets/sheet3.xml';
    const xml = await zip.file(path)!.async('string');
    // Row 201 written before row 200, all elements under an explicit prefix.
    const swapped = xml.replace(/(<row r="200"[^]*?<\/row>)(<row r="201"[^]*?<\/row>)/, '$2$1');
    expect(swapped).not.toBe(xml);
    const prefixed = swapped
      .replace('<worksheet xmlns="', '<x:worksheet xmlns:x="')
      .replace(/<(\/?)(?!x:)([A-Za-z]+)([\s/>])/g, '<$1x:$2$3');
    const results = [];
    for (const variant of [swapped, prefixed]) {
      zip.file(path, variant);
      const bytes = await zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
      const full = await outcome(() => fullParse(bytes));
      expect(await outcome(() => loadXlsx(fileOf(bytes), LIVE))).toEqual(full);
      results.push(full);
    }
    expect(results[0]).not.toBe('failed');
  }, 60_000);

  const listed = corpusFiles(['xlsx']);

  it.skipIf(listed.length === 0).each(listed.length ? listed : ['(no corpus)'])('corpus %s', async (path) => {
    const bytes = new Uint8Array(readFileSync(join(CORPUS, path)));
    expect(await outcome(() => loadXlsx(fileOf(bytes), LIVE))).toEqual(await outcome(() => fullParse(bytes)));
  }, 60_000);
});

/** The ZIP with the central directory's uncompressed size of `path` set to `size`. */
function declareSize(zip: Uint8Array, path: string, size: number): Uint8Array {
  const out = zip.slice();
  const view = new DataView(out.buffer);
  const name = new TextEncoder().encode(path);
  for (let p = 0; p + 46 <= out.length; p++) {
    if (view.getUint32(p, true) !== 0x02014b50 || view.getUint16(p + 28, true) !== name.length) continue;
    if (name.every((b, i) => out[p + 46 + i] === b)) view.setUint32(p + 24, size, true);
  }
  return out;
}

describe('a worksheet that inflates past its declared size', () => {
  it('ends the read instead of going to the reader whole', async () => {
    const bytes = await (await JSZip.loadAsync(await trickyWorkbook())).generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
    const lying = declareSize(bytes, 'xl/worksheets/sheet1.xml', 100);
    await expect(cutWorkbook(lying, SHEET_ROW_CAP)).rejects.toBeInstanceOf(PartLargerThanDeclared);
    await expect(loadXlsx(fileOf(lying), LIVE)).rejects.toThrow();
  });
});

describe('SheetCutter', () => {
  const head = '<?xml version="1.0"?><worksheet><dimension ref="A1:A300"/><sheetData>';
  const tail = '</sheetData><mergeCells count="1"><mergeCell ref="A1:B1"/></mergeCells></worksheet>';
  const row = (r: number | null) => `<row${r === null ? '' : ` r="${r}"`} spans="1:1"><c r="A${r ?? 1}"><v>${r}</v></c></row>`;

  /** Feeds the text in pieces of `step` characters, as a stream would. */
  function cut(xml: string, step: number, cap = 2): string | null {
    const cutter = new SheetCutter(cap);
    for (let i = 0; i < xml.length; i += step) cutter.push(xml.slice(i, i + step));
    return cutter.finish();
  }

  it.each([1, 3, 7, 1000])('keeps rows up to the cap and everything around them, fed %i characters at a time', (step) => {
    const xml = head + row(1) + row(3) + row(2) + row(300) + `<row r="4"/>` + tail;
    expect(cut(xml, step)).toBe(head + row(1) + row(2) + tail);
  });

  it('reads row tags as an XML parser does: quotes either way, ">" and r="…" inside other values', () => {
    const rows = [`<row spans='1:2' r='2'/>`, `<row note=' r="1" >' r="300"><c/></row>`, `<row\n r = "1"\n/>`];
    const xml = head + rows.join('') + tail;
    expect(cut(xml, 5)).toBe(head + rows[0] + rows[2] + tail);
  });

  it('keeps a sheet without rows as it is', () => {
    const xml = '<worksheet><sheetData/><mergeCells/></worksheet>';
    expect(cut(xml, 5)).toBe(xml);
  });

  it.each([
    ['a row without its number', head + row(1) + row(null) + tail],
    ['a comment among the rows', head + row(1) + '<!-- <row r="9"> -->' + tail],
    ['CDATA that could fake a row', head + row(1) + '<row r="5"><c t="inlineStr"><is><t><![CDATA[</row><row r="2">]]></t></is></c></row>' + tail],
    ['a document type', '<!DOCTYPE worksheet [<!ENTITY e "x">]>' + head + row(1) + tail],
    ['an element other than a row', head + row(1) + '<foo/>' + tail],
    ['a processing instruction among the rows', head + row(1) + '<?pi </row><row r="2">?>' + tail],
    ['a row number that is not a plain number', head + '<row r="2x"/>' + tail],
    ['no end of the rows', head + row(1)],
    ['no rows element at all', '<worksheet></worksheet>'],
  ])('gives up (the sheet stays whole) on %s', (_label, xml) => {
    expect(cut(xml, 4)).toBeNull();
  });
});
