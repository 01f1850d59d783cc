import * as XLSX from '@e965/xlsx';
import JSZip from 'jszip';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { legacySheets, rowsStillNeeded } from './legacyRows';
import type { SheetPreview } from '../common/SpreadsheetTable';
import { SHEET_ROW_CAP } from './workbookLimits';
import { XlsbSheetCutter, cutXlsbWorkbook } from './xlsbCut';
import { loadLegacy } from './XlsViewer';
import { CORPUS, LIVE, corpusFiles, outcome } from './sheetTestKit';

const SHEET = 'xl/worksheets/sheet1.bin';
const ROW_HEADER = 0x0000;
const MERGE = 0x00b0;
const LINK = 0x01ee;
const END_SHEET_DATA = 0x0092;
const DIMENSION = 0x0094;

const fileOf = (bytes: Uint8Array): File => new File([bytes as Uint8Array<ArrayBuffer>], 'book.xlsb');

/** The whole workbook read: what the rows shown must equal. */
function fullRead(bytes: Uint8Array): SheetPreview[] {
  return legacySheets(XLSX.utils, XLSX.read(bytes, { type: 'array' }), SHEET_ROW_CAP);
}

/** The reads made before parts were cut: stopped by row count only. */
function uncutRead(bytes: Uint8Array): SheetPreview[] {
  let wb = XLSX.read(bytes, { type: 'array', sheetRows: SHEET_ROW_CAP });
  const more = rowsStillNeeded(wb, SHEET_ROW_CAP, SHEET_ROW_CAP);
  if (more > 0) wb = XLSX.read(bytes, { type: 'array', sheetRows: more });
  return legacySheets(XLSX.utils, wb, SHEET_ROW_CAP);
}

interface Rec {
  type: number;
  start: number;
  body: number;
  end: number;
}

/** The records of a binary part: type and length as seven-bit groups. */
function records(buf: Uint8Array): Rec[] {
  const out: Rec[] = [];
  let p = 0;
  while (p < buf.length) {
    const start = p;
    let type = buf[p++];
    if (type & 0x80) type = (type & 0x7f) | ((buf[p++] & 0x7f) << 7);
    let size = 0;
    for (let i = 0; i < 4; i++) {
      const b = buf[p++];
      size |= (b & 0x7f) << (7 * i);
      if (!(b & 0x80)) break;
    }
    out.push({ type, start, body: p, end: p + size });
    p += size;
  }
  return out;
}

function record(type: number, body: Uint8Array | number[] = []): Uint8Array {
  const head = type < 0x80 ? [type] : [(type & 0x7f) | 0x80, type >> 7];
  let n = body.length;
  do {
    head.push((n & 0x7f) | (n >= 0x80 ? 0x80 : 0));
    n >>= 7;
  } while (n > 0);
  return Uint8Array.from([...head, ...body]);
}

const concat = (parts: Uint8Array[]): Uint8Array => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  parts.reduce((at, p) => (out.set(p, at), at + p.length), 0);
  return out;
};

const rowNumber = (buf: Uint8Array, r: Rec): number => new DataView(buf.buffer, buf.byteOffset).getUint32(r.body, true);

async function part(book: Uint8Array, path = SHEET): Promise<Uint8Array> {
  return new Uint8Array(await (await JSZip.loadAsync(book)).file(path)!.async('uint8array'));
}

/** The workbook with one part's bytes replaced. */
async function withPart(book: Uint8Array, edit: (sheet: Uint8Array) => Uint8Array, path = SHEET): Promise<Uint8Array> {
  const zip = await JSZip.loadAsync(book);
  zip.file(path, edit(new Uint8Array(await zip.file(path)!.async('uint8array'))));
  return zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
}

const rows = (n: number, from: number): unknown[][] =>
  Array.from({ length: n }, (_, i) => [`r${from + i}`, i % 7 === 0 ? '' : (from + i) * 1.25, i % 3 === 0, `词${(from + i) % 13}`]);

function bookOf(...sheets: Array<[string, XLSX.WorkSheet]>): Uint8Array {
  const wb = XLSX.utils.book_new();
  for (const [name, ws] of sheets) XLSX.utils.book_append_sheet(wb, ws, name);
  return new Uint8Array(XLSX.write(wb, { bookType: 'xlsb', type: 'array' }) as ArrayBuffer);
}

function sheetAt(origin: string, n: number, from: number): XLSX.WorkSheet {
  const ws: XLSX.WorkSheet = {};
  XLSX.utils.sheet_add_aoa(ws, rows(n, from), { origin });
  const start = XLSX.utils.decode_cell(origin);
  ws['!ref'] = XLSX.utils.encode_range(start, { r: start.r + n - 1, c: start.c + 3 });
  return ws;
}

/** 300 rows from A1 with merges and links before, across and past the cap. */
function linkedSheet(): XLSX.WorkSheet {
  const ws = sheetAt('A1', 300, 1);
  ws['!merges'] = ['A1:B2', 'A199:C202', 'B280:D290'].map((r) => XLSX.utils.decode_range(r));
  ws['A10'].l = { Target: 'https://example.invalid/near' };
  ws['D150'].l = { Target: '#Sheet2!A1' };
  ws['A250'].l = { Target: 'https://example.invalid/far' };
  return ws;
}

describe('an XLSB cut after the shown rows gives exactly the cells of a whole read', () => {
  it.each<[string, () => Uint8Array, number[]]>([
    ['rows past the cap', () => bookOf(['top', sheetAt('A1', 600, 1)]), [200]],
    ['a sheet from row 5 and one from row 300', () => bookOf(['row 5', sheetAt('B5', 260, 5)], ['row 300', sheetAt('A300', 250, 300)]), [204, 499]],
    ['merged cells and links after the rows', () => bookOf(['linked', linkedSheet()]), [200]],
    ['one sheet cut, a short one left as it is', () => bookOf(['long', sheetAt('A1', 450, 1)], ['short', sheetAt('C3', 20, 3)]), [200]],
  ])('%s', async (_label, make, lastKept) => {
    const book = make();
    const cut = await cutXlsbWorkbook(book, SHEET_ROW_CAP);
    expect(cut).not.toBe(book);
    const before = await part(book);
    const after = await part(cut);
    // Only rows go; everything after the cell table is carried over.
    const kept = records(after).filter((r) => r.type === ROW_HEADER);
    expect(Math.max(...kept.map((r) => rowNumber(after, r)))).toBe(lastKept[0] - 1);
    const tail = (buf: Uint8Array) => {
      const recs = records(buf);
      const end = recs.findIndex((r) => r.type === END_SHEET_DATA);
      return buf.subarray(recs[end].start);
    };
    expect(tail(after)).toEqual(tail(before));
    const count = (buf: Uint8Array, type: number) => records(buf).filter((r) => r.type === type).length;
    for (const type of [MERGE, LINK]) expect(count(after, type)).toBe(count(before, type));
    const full = fullRead(book);
    expect(await loadLegacy(fileOf(book), LIVE)).toEqual(full);
    // The cut part read on its own keeps the used range, merges and the links of the shown rows.
    const whole = XLSX.read(book, { type: 'array' });
    const mine = XLSX.read(cut, { type: 'array' });
    whole.SheetNames.forEach((name, i) => {
      const [a, b] = [whole.Sheets[name], mine.Sheets[name]];
      expect(b['!ref']).toBe(a['!ref']);
      expect(b['!merges']).toEqual(a['!merges']);
      const limit = lastKept[i] ?? Number.POSITIVE_INFINITY;
      const shown = (ws: XLSX.WorkSheet) => Object.entries(ws).filter(([k]) => !k.startsWith('!') && XLSX.utils.decode_cell(k).r < limit);
      expect(Object.fromEntries(shown(b))).toEqual(Object.fromEntries(shown(a)));
    });
  }, 60_000);

  it('cuts the same however the inflated bytes are split', async () => {
    const sheet = await part(bookOf(['linked', linkedSheet()]));
    const cutIn = (size: number): Uint8Array | null => {
      const cutter = new XlsbSheetCutter(SHEET_ROW_CAP);
      for (let at = 0; at < sheet.length; at += size) cutter.push(sheet.subarray(at, at + size));
      return cutter.finish();
    };
    const once = cutIn(sheet.length);
    expect(once).not.toBeNull();
    expect(once!.length).toBeLessThan(sheet.length);
    for (const size of [1, 2, 3, 5, 17, 4096]) expect(cutIn(size)).toEqual(once);
  });

  /** Edits of a 300-row sheet after which it goes to the reader whole. */
  const damaged: Array<[string, (sheet: Uint8Array) => Uint8Array]> = [
    ['a truncated last record', (s) => s.subarray(0, s.length - 1)],
    [
      'a record type of three bytes',
      (s) => {
        const at = records(s).find((r) => r.type === ROW_HEADER && rowNumber(s, r) === 250)!.start;
        return concat([s.subarray(0, at), Uint8Array.from([0x81, 0x81, 0x01, 0x00]), s.subarray(at)]);
      },
    ],
    [
      'a record length of five bytes',
      (s) => {
        const at = records(s).find((r) => r.type === END_SHEET_DATA)!.start;
        return concat([s.subarray(0, at), Uint8Array.from([0x40, 0x80, 0x80, 0x80, 0x80, 0x00]), s.subarray(at)]);
      },
    ],
    [
      'a shown row after a dropped one',
      (s) => {
        const recs = records(s);
        const r5 = recs.findIndex((r) => r.type === ROW_HEADER && rowNumber(s, r) === 5);
        const r6 = recs.findIndex((r) => r.type === ROW_HEADER && rowNumber(s, r) === 6);
        const end = recs.find((r) => r.type === END_SHEET_DATA)!.start;
        const block = s.subarray(recs[r5].start, recs[r6].start);
        return concat([s.subarray(0, recs[r5].start), s.subarray(recs[r6].start, end), block, s.subarray(end)]);
      },
    ],
    [
      'a merged range among the dropped rows',
      (s) => {
        const at = records(s).find((r) => r.type === ROW_HEADER && rowNumber(s, r) === 250)!.start;
        return concat([s.subarray(0, at), record(0x00b0, new Uint8Array(16)), s.subarray(at)]);
      },
    ],
    [
      'no used range',
      (s) => {
        const dim = records(s).find((r) => r.type === DIMENSION)!;
        return concat([s.subarray(0, dim.start), s.subarray(dim.end)]);
      },
    ],
    [
      'a used range after the cell table',
      (s) => {
        const dim = records(s).find((r) => r.type === DIMENSION)!;
        const end = records(s).find((r) => r.type === END_SHEET_DATA)!.end;
        return concat([s.subarray(0, end), s.subarray(dim.start, dim.end), s.subarray(end)]);
      },
    ],
    [
      'a cell after the cell table',
      (s) => {
        const recs = records(s);
        const cell = recs.find((r) => r.type === 0x0006)!;
        const end = recs.find((r) => r.type === END_SHEET_DATA)!.end;
        return concat([s.subarray(0, end), s.subarray(cell.start, cell.end), s.subarray(end)]);
      },
    ],
    [
      'alternate content opened among the dropped rows and left open',
      (s) => {
        const at = records(s).find((r) => r.type === ROW_HEADER && rowNumber(s, r) === 250)!.start;
        return concat([s.subarray(0, at), record(0x0025, [0, 0, 0, 0]), s.subarray(at)]);
      },
    ],
  ];

  it.each(damaged)('left whole: %s', async (_label, edit) => {
    const book = await withPart(bookOf(['data', sheetAt('A1', 300, 1)]), edit);
    expect(await cutXlsbWorkbook(book, SHEET_ROW_CAP)).toBe(book);
    expect(await outcome(() => loadLegacy(fileOf(book), LIVE))).toEqual(await outcome(() => uncutRead(book)));
  }, 60_000);

  it('leaves a workbook with nothing past its shown rows, a compound file and a damaged container untouched', async () => {
    const short = bookOf(['a', sheetAt('A1', 200, 1)], ['b', sheetAt('D50', 200, 50)]);
    expect(await cutXlsbWorkbook(short, SHEET_ROW_CAP)).toBe(short);
    const biff = new Uint8Array(XLSX.write(XLSX.utils.book_new([[1]]), { bookType: 'biff8', type: 'array' }) as ArrayBuffer);
    expect(await cutXlsbWorkbook(biff, SHEET_ROW_CAP)).toBe(biff);
    const book = bookOf(['data', sheetAt('A1', 300, 1)]);
    const broken = book.slice(0, book.length - 10);
    expect(await cutXlsbWorkbook(broken, SHEET_ROW_CAP)).toBe(broken);
  });

  const listed = corpusFiles(['xlsb']);

  it.skipIf(listed.length === 0).each(listed.length ? listed : ['(no corpus)'])('corpus %s', async (path) => {
    const bytes = new Uint8Array(readFileSync(join(CORPUS, path)));
    expect(await outcome(() => loadLegacy(fileOf(bytes), LIVE))).toEqual(await outcome(() => fullRead(bytes)));
  }, 60_000);
});
