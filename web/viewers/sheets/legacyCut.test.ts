import * as XLSX from '@e965/xlsx';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { legacySheets, rowsStillNeeded } from './legacyRows';
import type { SheetPreview } from './SpreadsheetTable';
import { SHEET_ROW_CAP } from './useWorkbook';
import { loadLegacy } from './XlsViewer';

const CORPUS = '/work/shared/corpus';

/** What the viewer showed before reads stopped at the shown rows: the whole workbook read. */
function fullRead(bytes: Uint8Array): SheetPreview[] {
  return legacySheets(XLSX.utils, XLSX.read(bytes, { type: 'array' }), SHEET_ROW_CAP);
}

async function outcome(run: () => SheetPreview[] | null | Promise<SheetPreview[] | null>): Promise<SheetPreview[] | 'failed'> {
  try {
    const sheets = await run();
    if (!sheets) throw new Error('dropped');
    return sheets;
  } catch {
    return 'failed';
  }
}

const fileOf = (bytes: Uint8Array, name: string): File => new File([bytes as Uint8Array<ArrayBuffer>], name);

/** Sheets that start at row 1, a little further down, past the cap, and one that is empty. */
function workbook(): XLSX.WorkBook {
  const wb = XLSX.utils.book_new();
  const rows = (n: number, from: number) =>
    Array.from({ length: n }, (_, i) => [`r${from + i}`, (i % 9) / 8, 45000 + i, i % 5 === 0 ? '' : i * 1000.5, i % 3 === 0]);
  const format = (ws: XLSX.WorkSheet) => {
    for (const key of Object.keys(ws)) {
      if (key.startsWith('B')) ws[key].z = '0.0%';
      if (key.startsWith('C')) ws[key].z = 'yyyy"年"m"月"d"日"';
      if (key.startsWith('D')) ws[key].z = '#,##0.00';
    }
    return ws;
  };
  const top = format(XLSX.utils.aoa_to_sheet(rows(300, 1)));
  top['!merges'] = [XLSX.utils.decode_range('A199:C202')];
  // A wider row far below the cap still widens every shown row.
  XLSX.utils.sheet_add_aoa(top, [['far', 'away', 1, 2, 3, 'G']], { origin: 'A290' });
  XLSX.utils.book_append_sheet(wb, top, 'top');
  const lower: XLSX.WorkSheet = {};
  XLSX.utils.sheet_add_aoa(lower, rows(260, 5), { origin: 'B5' });
  lower['!ref'] = 'B5:F264';
  XLSX.utils.book_append_sheet(wb, format(lower), 'from row 5');
  const far: XLSX.WorkSheet = {};
  XLSX.utils.sheet_add_aoa(far, rows(250, 300), { origin: 'A300' });
  far['!ref'] = 'A300:E549';
  XLSX.utils.book_append_sheet(wb, format(far), 'from row 300');
  XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([]), 'empty');
  return wb;
}

describe('a workbook read only as far as the shown rows gives exactly the cells of a whole read', () => {
  it.each(['biff8', 'xlsb', 'ods'] as const)('generated %s', async (bookType) => {
    const bytes = new Uint8Array(XLSX.write(workbook(), { bookType, type: 'array' }) as ArrayBuffer);
    const full = fullRead(bytes);
    expect(full.map((s) => s.rows.length)).toEqual([200, 200, 200, 0]);
    expect(full[0].rows[0]).toHaveLength(6);
    expect(await loadLegacy(fileOf(bytes, `book.${bookType}`), () => false)).toEqual(full);
  }, 120_000);

  const listed = existsSync(join(CORPUS, 'MANIFEST.tsv'))
    ? readFileSync(join(CORPUS, 'MANIFEST.tsv'), 'utf8')
        .split('\n')
        .map((line) => line.split('\t'))
        .filter(([path, format]) => ['xls', 'xlsb', 'ods'].includes(format) && path && existsSync(join(CORPUS, path)))
        .map(([path]) => path)
    : [];

  it.skipIf(listed.length === 0).each(listed.length ? listed : ['(no corpus)'])('corpus %s', async (path) => {
    const bytes = new Uint8Array(readFileSync(join(CORPUS, path)));
    const name = path.split('/').pop()!;
    expect(await outcome(() => loadLegacy(fileOf(bytes, name), () => false))).toEqual(await outcome(() => fullRead(bytes)));
  }, 60_000);
});

describe('rowsStillNeeded', () => {
  const book = (...refs: Array<[string, string?]>): Pick<XLSX.WorkBook, 'SheetNames' | 'Sheets'> => ({
    SheetNames: refs.map((_, i) => `s${i}`),
    Sheets: Object.fromEntries(refs.map(([ref, full], i) => [`s${i}`, { '!ref': ref, ...(full ? { '!fullref': full } : {}) }])),
  });

  it.each<[string, Pick<XLSX.WorkBook, 'SheetNames' | 'Sheets'>, number]>([
    ['sheets from row 1', book(['A1:J200', 'A1:J131000'], ['A1:B3']), 0],
    ['a sheet from row 5', book(['B5:F200', 'B5:F605']), 204],
    ['a short sheet from row 150', book(['C150:C180']), 0],
    ['the furthest start wins', book(['B5:F200', 'B5:F605'], ['A300:A699', 'A300:A699']), 499],
    ['a used range ending before the rows needed', book(['A150:A200', 'A150:A260']), 260],
  ])('%s', (_label, wb, need) => {
    expect(rowsStillNeeded(wb, SHEET_ROW_CAP, SHEET_ROW_CAP)).toBe(need);
  });
});
