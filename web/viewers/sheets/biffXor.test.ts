import * as XLSX from '@e965/xlsx';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { workbookStream } from './biffCut';
import { DEFAULT_PASSWORD, deobfuscateBiffStream, xorKey, xorVerifier } from './biffXor';
import { legacySheets } from './legacyRows';
import { CORPUS, LIVE } from './sheetTestKit';
import { loadLegacy } from './XlsViewer';
import { SHEET_ROW_CAP } from './workbookLimits';

const corpus = (path: string) => new Uint8Array(readFileSync(join(CORPUS, path)));
const hasCorpus = existsSync(join(CORPUS, 'xls/poi_60284.xls'));
const bytesOf = (s: string) => Array.from(s, (c) => c.charCodeAt(0));

/** A BIFF record: type, length, body. */
function record(type: number, body: number[]): number[] {
  return [type & 0xff, type >> 8, body.length & 0xff, body.length >> 8, ...body];
}

/** The sheets of a workbook stream put back into a compound file, as the reader sees them. */
function readStream(stream: Uint8Array, name = 'Workbook') {
  const cfb = XLSX.CFB.utils.cfb_new({ root: 'R' });
  XLSX.CFB.utils.cfb_add(cfb, `/${name}`, stream);
  return legacySheets(XLSX.utils, XLSX.read(XLSX.CFB.write(cfb, { type: 'array' }), { type: 'array' }), SHEET_ROW_CAP);
}

describe('XOR obfuscation', () => {
  it('derives the key and verifier the FILEPASS records of Excel workbooks hold', () => {
    // Read from the files below: the default password in a BIFF5 workbook, "abc" in a BIFF8 one.
    expect([xorKey(bytesOf(DEFAULT_PASSWORD)), xorVerifier(bytesOf(DEFAULT_PASSWORD))]).toEqual([0xb359, 0x9a0a]);
    expect([xorKey(bytesOf('abc')), xorVerifier(bytesOf('abc'))]).toEqual([0x514a, 0xcc1a]);
  });

  it.skipIf(!hasCorpus)('opens a BIFF5 workbook obfuscated with the default password, as LibreOffice shows it', async () => {
    const sheets = await loadLegacy(new File([corpus('xls/poi_60284.xls')], 'pads.xls'), LIVE);
    expect(sheets.map((s) => s.name)).toEqual(['Pipad', 'Tpad', 'Standard Value Pipads', 'Standard Value T Pads', 'Notes', 'Module1']);
    expect(sheets[0].rows[0]).toContain('PI PAD Attenuator (ver 3.2)');
    expect(sheets[4].rows[1][0]).toBe('Metal Film Leaded resistors are usually OK up to 100 MHz');
  });

  it.skipIf(!hasCorpus)('reads a BIFF8 workbook with its own password, and leaves it alone without that password', async () => {
    const file = corpus('xls/poi_xor-encryption-abc.xls');
    // Its compound file is one the strict stream reader leaves to the library.
    expect(workbookStream(file)).toBeNull();
    const stream = Uint8Array.from(XLSX.CFB.find(XLSX.CFB.read(file, { type: 'array' }), '/Workbook')!.content as ArrayLike<number>);
    expect(readStream(deobfuscateBiffStream(stream, 'abc')!)).toEqual([{ name: 'Sheet1', rows: [['1'], ['2'], ['3']] }]);
    expect(deobfuscateBiffStream(stream)).toBeNull();
    await expect(loadLegacy(new File([corpus('xls/poi_xor-encryption-abc.xls')], 'locked.xls'), LIVE)).rejects.toThrow();
  });

  const bof = record(0x0809, [0x00, 0x06, 0x05, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
  const key = xorKey(bytesOf(DEFAULT_PASSWORD));
  const verifier = xorVerifier(bytesOf(DEFAULT_PASSWORD));
  const u16 = (v: number) => [v & 0xff, v >> 8];
  it.each([
    ['no FILEPASS before the globals end', [...bof, ...record(0x000a, [])]],
    ['RC4 encryption (scheme 1)', [...bof, ...record(0x002f, [1, 0, 1, 0, 1, 0, ...new Array(48).fill(0)])]],
    ['an XOR record of another length', [...bof, ...record(0x002f, [0, 0, ...u16(key), ...u16(verifier), 0])]],
    ['a verifier of another password', [...bof, ...record(0x002f, [0, 0, ...u16(key), ...u16(verifier ^ 1)])]],
    ['a record running past the end', [...bof, ...record(0x002f, [0, 0, ...u16(key), ...u16(verifier)]), 0x31, 0x00, 0x40, 0x00, 1]],
  ])('leaves the stream to the reader: %s', (_label, stream) => {
    expect(deobfuscateBiffStream(Uint8Array.from(stream))).toBeNull();
  });
});
