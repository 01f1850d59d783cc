import * as XLSX from '@e965/xlsx';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { cutBiffStream, cutLegacyWorkbook, workbookStream } from './biffCut';
import { deobfuscateBiffStream } from './biffXor';
import { legacySheets, rowsStillNeeded } from './legacyRows';
import type { SheetPreview } from '../common/SpreadsheetTable';
import { SHEET_ROW_CAP } from './workbookLimits';
import { loadLegacy } from './XlsViewer';
import { CORPUS, LIVE, corpusFiles, outcome } from './sheetTestKit';

/**
 * The workbook as the reader can take it whole: one obfuscated with Excel's
 * default password as its stream in the clear, any other as it is.
 */
function readable(bytes: Uint8Array): Uint8Array {
  const stream = workbookStream(bytes);
  const plain = stream && deobfuscateBiffStream(stream.data);
  if (!stream || !plain) return bytes;
  const cfb = XLSX.CFB.utils.cfb_new({ root: 'R' });
  XLSX.CFB.utils.cfb_add(cfb, `/${stream.name}`, plain);
  return new Uint8Array(XLSX.CFB.write(cfb, { type: 'array' }) as ArrayBuffer);
}

/** What the viewer showed before reads stopped at the shown rows: the whole workbook read. */
function fullRead(bytes: Uint8Array): SheetPreview[] {
  return legacySheets(XLSX.utils, XLSX.read(readable(bytes), { type: 'array' }), SHEET_ROW_CAP);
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
  it.each(['biff8', 'biff5', 'xlsb', 'ods'] as const)('generated %s', async (bookType) => {
    const bytes = new Uint8Array(XLSX.write(workbook(), { bookType, type: 'array' }) as ArrayBuffer);
    const full = fullRead(bytes);
    expect(full.map((s) => s.rows.length)).toEqual([200, 200, 200, 0]);
    expect(full[0].rows[0]).toHaveLength(6);
    // The BIFF workbooks are read through the cutter.
    expect(cutLegacyWorkbook(bytes, SHEET_ROW_CAP, XLSX.CFB) !== null).toBe(bookType.startsWith('biff'));
    expect(await loadLegacy(fileOf(bytes, `book.${bookType}`), LIVE)).toEqual(full);
  }, 120_000);

  const listed = corpusFiles(['xls', 'xlsb', 'ods']);

  it.skipIf(listed.length === 0).each(listed.length ? listed : ['(no corpus)'])('corpus %s', async (path) => {
    const bytes = new Uint8Array(readFileSync(join(CORPUS, path)));
    const name = path.split('/').pop()!;
    expect(await outcome(() => loadLegacy(fileOf(bytes, name), LIVE))).toEqual(await outcome(() => fullRead(bytes)));
  }, 60_000);
});

describe('corpus workbooks cut to their first few rows show what a whole read shows for them', () => {
  const books = corpusFiles(['xls']);

  // Real files are small: a small cap makes the cutter drop their rows (shared strings, notes, charts and all).
  it.skipIf(books.length === 0).each(books.length ? books : ['(no corpus)'])('%s', (path) => {
    const bytes = new Uint8Array(readFileSync(join(CORPUS, path)));
    for (const cap of [1, 3, 10]) {
      const cut = cutLegacyWorkbook(bytes, cap, XLSX.CFB);
      if (!cut) continue;
      const whole = XLSX.read(readable(bytes), { type: 'array' });
      const part = XLSX.read(cut, { type: 'array' });
      expect(legacySheets(XLSX.utils, part, cap)).toEqual(legacySheets(XLSX.utils, whole, cap));
      expect(part.SheetNames.map((n) => part.Sheets[n]['!ref'])).toEqual(whole.SheetNames.map((n) => whole.Sheets[n]['!ref']));
    }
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

// BIFF8 records written byte by byte, for what the library's own writer does not write.
const u16 = (n: number) => [n & 0xff, (n >> 8) & 0xff];
const u32 = (n: number) => [...u16(n & 0xffff), ...u16(n >>> 16)];
const f64 = (v: number) => Array.from(new Uint8Array(new Float64Array([v]).buffer));
const latin1 = (s: string) => Array.from(s, (c) => c.charCodeAt(0));
const rec = (type: number, body: number[], declared = body.length) => [...u16(type), ...u16(declared), ...body];

const bof = (dt: number) => rec(0x0809, [...u16(0x0600), ...u16(dt), ...u16(0x0dbb), ...u16(0x07cc), ...u32(0), ...u32(6)]);
const EOF_RECORD = rec(0x000a, []);
const dims = (r0: number, r1: number, c0: number, c1: number) => rec(0x0200, [...u32(r0), ...u32(r1), ...u16(c0), ...u16(c1), 0, 0]);
const rowRec = (r: number) => rec(0x0208, [...u16(r), ...u16(0), ...u16(4), ...u16(0x00ff), 0, 0, 0, 0, ...u32(0x100)]);
const num = (r: number, c: number, v: number) => rec(0x0203, [...u16(r), ...u16(c), ...u16(0), ...f64(v)]);
const label = (r: number, c: number, t: string) => rec(0x0204, [...u16(r), ...u16(c), ...u16(0), ...u16(t.length), 0, ...latin1(t)]);
/** A formula whose result is the text that follows in its STRING record. */
const textFormula = (r: number, c: number, t: string) => [
  ...rec(0x0006, [...u16(r), ...u16(c), ...u16(0), 0, 0, 0, 0, 0, 0, 0xff, 0xff, ...u16(0), ...u32(0), ...u16(3 + t.length), 0x17, t.length, 0, ...latin1(t)]),
  ...rec(0x0207, [...u16(t.length), 0, ...latin1(t)]),
];
const numFormula = (r: number, c: number, v: number) =>
  rec(0x0006, [...u16(r), ...u16(c), ...u16(0), ...f64(v), ...u16(0), ...u32(0), ...u16(3), 0x1e, ...u16(v)]);
const mulrk = (r: number, c: number, values: number[]) =>
  rec(0x00bd, [...u16(r), ...u16(c), ...values.flatMap((v) => [...u16(0), ...u32(((v << 2) | 2) >>> 0)]), ...u16(c + values.length - 1)]);
const mulblank = (r: number, c: number, n: number) => rec(0x00be, [...u16(r), ...u16(c), ...Array.from({ length: n }, () => u16(0)).flat(), ...u16(c + n - 1)]);
const continued = (bytes: number[]) => rec(0x003c, bytes);
const index = () => rec(0x020b, [...u32(0), ...u32(0), ...u32(0), ...u32(0)]);
const dbcell = () => rec(0x00d7, [...u32(0)]);
const FILEPASS = rec(0x002f, [...u16(0), ...u16(0x1234), ...u16(0x5678)]);

interface SheetSpec {
  name: string;
  records: number[];
}

/** A workbook stream: globals (with `extra` after the BOF), one bound sheet record per sheet, `shift` added to each sheet's offset. */
function biffStream(sheets: SheetSpec[], extra: number[] = [], shift = 0): Uint8Array {
  const head = [...bof(0x0005), ...extra, ...rec(0x0042, u16(1200))];
  const boundLength = sheets.reduce((n, s) => n + 4 + 8 + s.name.length, 0);
  let offset = head.length + boundLength + EOF_RECORD.length;
  const bodies = sheets.map((s) => [...bof(0x0010), ...s.records, ...EOF_RECORD]);
  const bound = sheets.flatMap((s, i) => {
    const r = rec(0x0085, [...u32(offset + shift), 0, 0, s.name.length, 0, ...latin1(s.name)]);
    offset += bodies[i].length;
    return r;
  });
  return new Uint8Array([...head, ...bound, ...EOF_RECORD, ...bodies.flat()]);
}

function compound(stream: Uint8Array, name = '/Workbook', others: Array<[string, Uint8Array]> = []): Uint8Array {
  const cfb = XLSX.CFB.utils.cfb_new({ root: 'R' });
  XLSX.CFB.utils.cfb_add(cfb, name, stream);
  for (const [path, data] of others) XLSX.CFB.utils.cfb_add(cfb, path, data);
  return new Uint8Array(XLSX.CFB.write(cfb, { type: 'array' }) as ArrayBuffer);
}

/** Rows from..to-1 of three cells each (number, text, number), with a row record and row-block index records. */
function rows(from: number, to: number, cells = (r: number) => [...num(r, 0, r * 1.5), ...label(r, 1, `row ${r}`), ...num(r, 2, -r)]): number[] {
  const out = [...index()];
  for (let r = from; r < to; r++) {
    out.push(...rowRec(r), ...cells(r));
    if (r % 32 === 31) out.push(...dbcell());
  }
  return out;
}

const plain = (r0: number, r1: number, cells?: (r: number) => number[]): SheetSpec[] => [
  { name: 'data', records: [...dims(r0, r1, 0, 4), ...rows(r0, r1, cells)] },
];

function recordTypes(stream: Uint8Array): number[] {
  const view = new DataView(stream.buffer, stream.byteOffset, stream.byteLength);
  const types: number[] = [];
  for (let pos = 0; pos + 4 <= stream.length; pos += 4 + view.getUint16(pos + 2, true)) types.push(view.getUint16(pos, true));
  return types;
}

describe('the BIFF cutter', () => {
  // Records counted in the cut workbook stream: rows, formulas, their texts, continuations, row-block indexes.
  const counted = { ROW: 0x0208, FORMULA: 0x0006, STRING: 0x0207, CONTINUE: 0x003c, INDEX: 0x020b, DBCELL: 0x00d7 };
  const cases: Array<[string, () => Uint8Array, 'cut' | 'whole', Partial<Record<keyof typeof counted, number>>?]> = [
    ['rows past the cap', () => compound(biffStream(plain(0, 600))), 'cut', { ROW: 200, INDEX: 0, DBCELL: 0 }],
    [
      'a sheet starting further down, before another sheet',
      () => compound(biffStream([{ name: 'low', records: [...dims(300, 700, 0, 4), ...rows(300, 700)] }, ...plain(0, 450)])),
      'cut',
      { ROW: 400 },
    ],
    [
      'CONTINUE after a dropped record and after a kept one',
      () => compound(biffStream(plain(0, 400, (r) => [...label(r, 0, `t${r}`), ...continued([1, 2, 3, 4]), ...num(r, 1, r)]))),
      'cut',
      { CONTINUE: 200 },
    ],
    ['FORMULA with its STRING, and number formulas', () => compound(biffStream(plain(0, 400, (r) => [...textFormula(r, 0, `f${r}`), ...numFormula(r, 1, r % 1000)]))), 'cut', { FORMULA: 400, STRING: 200 }],
    ['MULRK and MULBLANK', () => compound(biffStream(plain(0, 400, (r) => [...mulrk(r, 0, [r, r + 1]), ...mulblank(r, 2, 2)]))), 'cut'],
    ['a BIFF5 workbook', () => new Uint8Array(XLSX.write(workbook(), { bookType: 'biff5', type: 'array' }) as ArrayBuffer), 'cut'],
    ['nothing past the cap', () => compound(biffStream(plain(0, 150))), 'whole'],
    ['encrypted', () => compound(biffStream(plain(0, 600), FILEPASS)), 'whole'],
    [
      'a record running past the stream end',
      () => {
        const stream = biffStream(plain(0, 600));
        // The final end-of-file record claims bytes that are not there.
        stream.set(u16(40), stream.length - 2);
        return compound(stream);
      },
      'whole',
    ],
    ['a sheet record pointing past its BOF', () => compound(biffStream(plain(0, 600), [], 4)), 'whole'],
    ['a cell past the cap outside the used range record', () => compound(biffStream([{ name: 'data', records: [...dims(0, 300, 0, 4), ...rows(0, 300), ...num(400, 0, 1)] }])), 'whole'],
    ['cells before the used range record', () => compound(biffStream([{ name: 'data', records: [...rows(0, 300), ...dims(0, 300, 0, 4)] }])), 'whole'],
    ['a STRING after no formula', () => compound(biffStream(plain(0, 300, (r) => [...num(r, 0, r), ...rec(0x0207, [1, 0, 0, 0x41])]))), 'whole'],
  ];

  it.each(cases)('%s', async (_label, make, expected, counts = {}) => {
    const bytes = make();
    const full = await outcome(() => fullRead(bytes));
    const cut = cutLegacyWorkbook(bytes, SHEET_ROW_CAP, XLSX.CFB);
    expect(cut === null ? 'whole' : 'cut').toBe(expected);
    expect(await outcome(() => loadLegacy(fileOf(bytes, 'book.xls'), LIVE))).toEqual(full);
    if (!cut) return;
    expect(full !== 'failed' && full.some((s) => s.rows.length === SHEET_ROW_CAP)).toBe(true);
    const types = recordTypes(workbookStream(cut)?.data ?? new Uint8Array());
    for (const [name, n] of Object.entries(counts)) {
      expect([name, types.filter((t) => t === counted[name as keyof typeof counted]).length]).toEqual([name, n]);
    }
    // Every cell of the shown rows is there, none past them, and each used range is whole.
    const whole = XLSX.read(bytes, { type: 'array' });
    const part = XLSX.read(cut, { type: 'array' });
    expect(part.SheetNames).toEqual(whole.SheetNames);
    for (const name of whole.SheetNames) {
      const ref = whole.Sheets[name]['!ref'];
      expect(part.Sheets[name]['!ref']).toBe(ref);
      const first = ref ? XLSX.utils.decode_range(ref).s.r : 0;
      const cells = (ws: XLSX.WorkSheet, keep: (r: number) => boolean) =>
        Object.keys(ws)
          .filter((k) => !k.startsWith('!') && keep(XLSX.utils.decode_cell(k).r))
          .map((k) => [k, ws[k].w ?? ws[k].v]);
      const shown = (r: number) => r < first + SHEET_ROW_CAP;
      expect(cells(part.Sheets[name], (r) => !shown(r))).toEqual([]);
      expect(cells(part.Sheets[name], shown)).toEqual(cells(whole.Sheets[name], shown));
    }
  }, 60_000);
});

describe('the workbook stream taken from a compound file', () => {
  const stream = biffStream(plain(0, 600));
  const readerStream = (bytes: Uint8Array) => {
    const cfb = XLSX.CFB.read(bytes, { type: 'array' });
    const entry = XLSX.CFB.find(cfb, '/Workbook') ?? XLSX.CFB.find(cfb, '/Book');
    return new Uint8Array(entry.content);
  };

  it.each<[string, () => Uint8Array]>([
    ['Workbook alone', () => compound(stream)],
    ['Book beside Workbook', () => compound(stream, '/Workbook', [['/Book', new Uint8Array(8000).fill(7)]])],
    ['Book alone', () => compound(stream, '/Book')],
  ])('%s: the stream the reader reads', (_label, make) => {
    const bytes = make();
    expect(workbookStream(bytes)?.data).toEqual(readerStream(bytes));
  });

  it.each<[string, () => Uint8Array]>([
    ['an encrypted package beside it', () => compound(stream, '/Workbook', [['/EncryptedPackage', new Uint8Array(5000)]])],
    ['a stream small enough for the mini stream', () => compound(stream.subarray(0, 3000))],
    ['a file cut short', () => compound(stream).subarray(0, 8192)],
    [
      'a sector chain looping back',
      () => {
        const bytes = compound(stream);
        const view = new DataView(bytes.buffer);
        // The stream's first sector is listed as its own successor.
        const fat = (view.getInt32(0x4c, true) + 1) * 512;
        const entry = readerEntryStart(bytes);
        view.setInt32(fat + entry * 4, entry, true);
        return bytes;
      },
    ],
  ])('%s: left to the reader', (_label, make) => {
    expect(workbookStream(make())).toBeNull();
  });

  function readerEntryStart(bytes: Uint8Array): number {
    const cfb = XLSX.CFB.read(bytes, { type: 'array' });
    return (XLSX.CFB.find(cfb, '/Workbook') as { start: number }).start;
  }

  it('a bare BIFF stream is no compound file', () => {
    expect(workbookStream(stream)).toBeNull();
    expect(cutBiffStream(stream, SHEET_ROW_CAP)).not.toBeNull();
  });
});
