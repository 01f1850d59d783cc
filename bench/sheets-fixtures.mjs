// Builds the big workbooks the spreadsheet benchmark reads, into a temp folder.
// The XLS is written record by record: the library's own BIFF writer needs
// gigabytes of memory for a file of this size.
import { createRequire } from 'node:module';
import { statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const webRequire = createRequire(new URL('../web/package.json', import.meta.url));
/** A package from web/node_modules (both libraries resolve to their CommonJS builds here). */
export async function importWeb(name) {
  const mod = await import(pathToFileURL(webRequire.resolve(name)).href);
  return mod.default ?? mod;
}

const words = Array.from({ length: 5000 }, (_, i) => `item-${i.toString(36)}-${(i * 7919) % 1000}`);
const rowValues = (r) => [r, words[(r * 31) % 5000], ((r * 137) % 9973) / 100, words[(r * 17) % 5000], r * 11, Math.round(r * 3.14159) / 100, words[r % 5000], (r % 1000) / 8, r * 2, r % 997];

/** 300,000 rows x 10 columns through exceljs's streaming writer. */
export async function writeBigXlsx(dir, rows = 300_000) {
  const ExcelJS = await importWeb('exceljs');
  const filename = join(dir, 'big.xlsx');
  const wb = new ExcelJS.stream.xlsx.WorkbookWriter({ filename, useSharedStrings: true });
  const ws = wb.addWorksheet('data');
  for (let r = 1; r <= rows; r++) ws.addRow(rowValues(r)).commit();
  await ws.commit();
  await wb.commit();
  return { path: filename, size: statSync(filename).size, rows };
}

function record(type, body) {
  const head = Buffer.alloc(4);
  head.writeUInt16LE(type, 0);
  head.writeUInt16LE(body.length, 2);
  return Buffer.concat([head, body]);
}

function bof(kind) {
  const b = Buffer.alloc(16);
  b.writeUInt16LE(0x0600, 0); // BIFF8
  b.writeUInt16LE(kind, 2); // 5 = globals, 0x10 = worksheet
  b.writeUInt16LE(0x0dbb, 4);
  b.writeUInt16LE(0x07cc, 6);
  return record(0x0809, b);
}

function cell(r, c, v) {
  if (typeof v === 'number') {
    const b = Buffer.alloc(14);
    b.writeUInt16LE(r, 0);
    b.writeUInt16LE(c, 2);
    b.writeDoubleLE(v, 6);
    return record(0x0203, b);
  }
  const s = Buffer.from(String(v), 'latin1');
  const b = Buffer.alloc(9 + s.length);
  b.writeUInt16LE(r, 0);
  b.writeUInt16LE(c, 2);
  b.writeUInt16LE(s.length, 6);
  s.copy(b, 9);
  return record(0x0204, b);
}

function sheetStream(firstRow, rows) {
  const parts = [bof(0x10)];
  const dim = Buffer.alloc(14);
  dim.writeUInt32LE(rows, 4);
  dim.writeUInt16LE(10, 10);
  parts.push(record(0x0200, dim));
  for (let r = 0; r < rows; r++) rowValues(firstRow + r).forEach((v, c) => parts.push(cell(r, c, v)));
  parts.push(record(0x000a, Buffer.alloc(0)));
  return Buffer.concat(parts);
}

/** A BIFF8 workbook of `sheets` x `rowsPerSheet` rows x 10 columns (numbers and 8-bit labels). */
export async function writeBigXls(dir, sheets = 3, rowsPerSheet = 43_700) {
  const XLSX = await importWeb('@e965/xlsx');
  const streams = Array.from({ length: sheets }, (_, s) => sheetStream(s * rowsPerSheet + 1, rowsPerSheet));
  const names = streams.map((_, s) => Buffer.from(`S${s + 1}`, 'latin1'));
  const boundLen = names.map((n) => 4 + 8 + n.length);
  const codepage = record(0x0042, Buffer.from([0xb0, 0x04]));
  let offset = bof(5).length + codepage.length + boundLen.reduce((a, b) => a + b, 0) + 4;
  const bound = names.map((name, s) => {
    const b = Buffer.alloc(8 + name.length);
    b.writeUInt32LE(offset, 0);
    b.writeUInt8(name.length, 6);
    name.copy(b, 8);
    offset += streams[s].length;
    return record(0x0085, b);
  });
  const workbook = Buffer.concat([bof(5), codepage, ...bound, record(0x000a, Buffer.alloc(0)), ...streams]);
  const cfb = XLSX.CFB.utils.cfb_new();
  XLSX.CFB.utils.cfb_add(cfb, '/Workbook', workbook);
  const path = join(dir, 'big.xls');
  writeFileSync(path, XLSX.CFB.write(cfb, { type: 'buffer' }));
  return { path, size: statSync(path).size, rows: sheets * rowsPerSheet };
}

/** One XLSB record's header: type and size, each a little-endian base-128 number. */
function varint(n) {
  const out = [];
  do {
    let b = n & 0x7f;
    n >>>= 7;
    if (n) b |= 0x80;
    out.push(b);
  } while (n);
  return out;
}

function* xlsbRecords(buf) {
  let p = 0;
  while (p < buf.length) {
    const start = p;
    let type = 0;
    for (let shift = 0; ; shift += 7) {
      const b = buf[p++];
      type |= (b & 0x7f) << shift;
      if (!(b & 0x80) || shift >= 7) break;
    }
    let size = 0;
    for (let shift = 0; ; shift += 7) {
      const b = buf[p++];
      size |= (b & 0x7f) << shift;
      if (!(b & 0x80) || shift >= 21) break;
    }
    yield { type, start, body: p, end: p + size };
    p += size;
  }
}

/**
 * An XLSB workbook of `rows` x 10 columns: the library writes 200 rows (its
 * binary writer is far too slow for more), whose row records are then repeated
 * with new row numbers.
 */
export async function writeBigXlsb(dir, rows = 300_000) {
  const XLSX = await importWeb('@e965/xlsx');
  const JSZip = await importWeb('jszip');
  const BLOCK = 200;
  const wb = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet(Array.from({ length: BLOCK }, (_, r) => rowValues(r + 1))), 'data');
  const zip = await JSZip.loadAsync(XLSX.write(wb, { bookType: 'xlsb', type: 'buffer' }));
  const sheet = await zip.file('xl/worksheets/sheet1.bin').async('nodebuffer');
  const records = [...xlsbRecords(sheet)];
  const firstRow = records.find((r) => r.type === 0x0000);
  const endData = records.find((r) => r.type === 0x0092);
  const dim = records.find((r) => r.type === 0x0094);
  const head = Buffer.from(sheet.subarray(0, firstRow.start));
  if (dim) head.writeUInt32LE(rows - 1, dim.body + 4);
  const block = sheet.subarray(firstRow.start, endData.start);
  const rowHeaders = [...xlsbRecords(block)].filter((r) => r.type === 0x0000).map((r) => r.body);
  const parts = [head];
  for (let done = 0; done < rows; done += BLOCK) {
    const copy = Buffer.from(block);
    for (const at of rowHeaders) copy.writeUInt32LE(copy.readUInt32LE(at) + done, at);
    parts.push(copy);
  }
  parts.push(sheet.subarray(endData.start));
  zip.file('xl/worksheets/sheet1.bin', Buffer.concat(parts));
  const path = join(dir, 'big.xlsb');
  writeFileSync(path, await zip.generateAsync({ type: 'nodebuffer', compression: 'DEFLATE' }));
  return { path, size: statSync(path).size, rows };
}
