import * as XLSX from '@e965/xlsx';
import JSZip from 'jszip';
import { describe, expect, it, vi } from 'vitest';
import { SheetLoadError } from './workbookLimits';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { CORPUS, LIVE } from './sheetTestKit';
import { loadLegacy, previewRange } from './XlsViewer';

describe('previewRange', () => {
  it.each<[string | undefined, number | undefined, string | null]>([
    ['A1:Z5000', undefined, 'A1:Z200'],
    ['B3:F1000', undefined, 'B3:F202'],
    ['C5:E300', undefined, 'C5:E204'],
    ['$B$3:$F$900', undefined, 'B3:F202'],
    ['$B$3:$F$202', undefined, null],
    ['$B$3:$F$203', undefined, 'B3:F202'],
    ['a1:d10000', undefined, 'a1:d200'],
    ['A1:D10', 5, 'A1:D5'],
    ['A1:A200', undefined, null],
    ['A1', undefined, null],
    ['', undefined, null],
    [undefined, undefined, null],
    ['garbage', undefined, null],
    ['A1:Z', undefined, null],
    ['1A:Z9', undefined, null],
    [`A1:Z${'9'.repeat(400)}`, undefined, null],
  ])('%s (cap %s) gives %s', (ref, cap, expected) => {
    expect(previewRange(ref, cap)).toBe(expected);
  });
});

function workbook(): XLSX.WorkBook {
  const ws = XLSX.utils.aoa_to_sheet([
    ['名称', 0.25, true, 45366, 1234567.5],
    ['合并', null, null, { t: 'e', v: 0x07 } as unknown as XLSX.CellObject],
    [],
    ['<b>x</b>'],
  ]);
  ws['B1'].z = '0%';
  ws['D1'].z = 'yyyy"年"m"月"d"日"';
  ws['E1'].z = '#,##0.00';
  ws['!merges'] = [XLSX.utils.decode_range('A2:C2')];
  const wb = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(wb, ws, 'Main');
  // Data from C5 to E300: read from its first used cell, at most 200 rows.
  const offset: XLSX.WorkSheet = {};
  XLSX.utils.sheet_add_aoa(offset, Array.from({ length: 296 }, (_, i) => [`r${i + 5}`, i % 2 ? '' : 'x', i]), { origin: 'C5' });
  offset['!ref'] = 'C5:E300';
  XLSX.utils.book_append_sheet(wb, offset, 'Offset');
  XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([['secret']]), 'Hidden');
  wb.Workbook = { Sheets: [{ Hidden: 0 }, { Hidden: 0 }, { Hidden: 1 }] };
  return wb;
}

const asFile = (data: ArrayBuffer | Uint8Array, name: string) => new File([data as BlobPart], name);

describe('legacy workbooks', () => {
  it.each(['biff8', 'xlsb'] as const)('%s: formatted texts, merged top-left only, blank rows dropped, every sheet', async (bookType) => {
    const bytes = XLSX.write(workbook(), { bookType, type: 'array' }) as ArrayBuffer;
    const sheets = await loadLegacy(asFile(bytes, `book.${bookType === 'biff8' ? 'xls' : 'xlsb'}`), LIVE);
    expect(sheets?.map((s) => s.name)).toEqual(['Main', 'Offset', 'Hidden']);
    const [main, offset, hidden] = sheets!;
    expect(main.rows).toEqual([
      ['名称', '25%', 'TRUE', '2024年3月15日', '1,234,567.50'],
      // Empty cells inside the range give empty texts, so rows span the whole range.
      ['合并', '', '', '', ''],
      ['<b>x</b>', '', '', '', ''],
    ]);
    expect(offset.rows).toHaveLength(200);
    expect(offset.rows[0]).toEqual(['r5', 'x', '0']);
    expect(offset.rows[1]).toEqual(['r6', '', '1']);
    expect(offset.rows[199][0]).toBe('r204');
    expect(hidden.rows).toEqual([['secret']]);
  });

  it('reads an OpenDocument spreadsheet', async () => {
    const bytes = XLSX.write(workbook(), { bookType: 'ods', type: 'array' }) as ArrayBuffer;
    const sheets = await loadLegacy(asFile(bytes, 'book.ods'), LIVE);
    expect(sheets?.[0].rows[0][0]).toBe('名称');
    expect(sheets?.[1].rows).toHaveLength(200);
  });

  it('refuses a file over 30 MB before reading it', async () => {
    const arrayBuffer = vi.fn();
    const big = { name: 'big.xls', size: 30 * 1024 * 1024 + 1, arrayBuffer } as unknown as File;
    await expect(loadLegacy(big, LIVE)).rejects.toThrow(
      new SheetLoadError('该表格超过安全预览上限（30 MB）。请先拆分，或在桌面应用中另存为更小的文件后再试。'),
    );
    expect(arrayBuffer).not.toHaveBeenCalled();
  });

  it('shows the pre-scan refusal of an ODS with too many entries', async () => {
    const zip = new JSZip();
    zip.file('mimetype', 'application/vnd.oasis.opendocument.spreadsheet');
    for (let i = 0; i < 10000; i++) zip.file(`p${i}`, '');
    const err = await loadLegacy(asFile(await zip.generateAsync({ type: 'uint8array' }), 'many.ods'), LIVE).catch((e) => e);
    expect(err).toBeInstanceOf(SheetLoadError);
    expect(err.message).toBe('该表格内含 10001 个条目，超过安全上限（10000）');
  }, 30000);

  it('fails plainly on a password-protected workbook and on truncated BIFF', async () => {
    const cfb = XLSX.CFB.utils.cfb_new();
    XLSX.CFB.utils.cfb_add(cfb, '/EncryptionInfo', new Uint8Array([4, 0, 4, 0, 0x40, 0, 0, 0, ...new Array(200).fill(0)]));
    XLSX.CFB.utils.cfb_add(cfb, '/EncryptedPackage', new Uint8Array(600));
    const locked = XLSX.CFB.write(cfb, { type: 'array' }) as ArrayBuffer;
    const err = await loadLegacy(asFile(locked, 'locked.xlsx'), LIVE).catch((e) => e);
    expect(err).toBeInstanceOf(Error);
    expect(err).not.toBeInstanceOf(SheetLoadError);

    const whole = new Uint8Array(XLSX.write(workbook(), { bookType: 'biff8', type: 'array' }) as ArrayBuffer);
    await expect(loadLegacy(asFile(whole.slice(0, 700), 'cut.xls'), LIVE)).rejects.not.toBeInstanceOf(SheetLoadError);
  });
});

describe('workbooks Excel opens that are not plain BIFF8 compound files', () => {
  const sheetBook = () => {
    const wb = XLSX.utils.book_new();
    // Their strings are 8-bit.
    XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([['Q1', 1.5], [true, 'x']]), 'S');
    return wb;
  };

  // Excel 2.x to 4.0 saved a sheet as a bare record stream, not inside a compound file.
  it.each(['biff2', 'biff3', 'biff4'] as const)('a bare %s worksheet', async (bookType) => {
    // The writer's types name only the formats it documents; it writes these as well.
    const bytes = XLSX.write(sheetBook(), { bookType: bookType as XLSX.BookType, type: 'array' }) as ArrayBuffer;
    const sheets = await loadLegacy(asFile(bytes, 'old.xls'), LIVE);
    expect(sheets.map((s) => s.rows)).toEqual([[['Q1', '1.5'], ['TRUE', 'x']]]);
  });

  it.each([
    ['tab-separated text', 'a\tb\n1\t2\n', [['a', 'b'], ['1', '2']]],
    ['tab-separated UTF-8 text', '名称\t数量\n苹果\t3\n', [['名称', '数量'], ['苹果', '3']]],
    ['an HTML table', '<table><tr><td>名</td><td>3</td></tr></table>', [['名', '3']]],
  ])('%s named .xls', async (_label, text, rows) => {
    const sheets = await loadLegacy(asFile(new TextEncoder().encode(text), 'export.xls'), LIVE);
    expect(sheets[0].rows).toEqual(rows);
  });
});

describe.skipIf(!existsSync(join(CORPUS, 'xls/poi_testEXCEL_4.xls')))('real files of those kinds, as LibreOffice shows them', () => {
  it.each([
    ['xls/poi_testEXCEL_3.xls', ['Table C-13--Lemons: Utilization of production, by State, 1977/78 to date']],
    ['xls/poi_testEXCEL_4.xls', ['Table 10 -- Examination Coverage:  Recommended and Average Recommended Additional Tax After']],
    // A note saved under a workbook's name.
    ['xls/too_small.xls', ['Attachment f:\\attachcus\\arnold-j\\Summer trading shots.xls not found!']],
  ])('%s', async (path, first) => {
    const sheets = await loadLegacy(asFile(readFileSync(join(CORPUS, path)), 'f.xls'), LIVE);
    expect(sheets[0].rows[0].filter(Boolean)).toEqual(first);
  });
});
