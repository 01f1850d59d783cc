// @vitest-environment node
import { readFileSync, readdirSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { compoundFile, type CompoundEntry, type CompoundOptions } from '../src/testing/compoundFile';
import { kindFromStreams, topLevelNames } from './compoundHead';
import { kindOfContent } from './contentKind';
import { isCompoundFile } from './detect';

/** Reads of `bytes`, counted. */
function reader(bytes: Uint8Array) {
  const reads: Array<[number, number]> = [];
  return {
    reads,
    read: async (start: number, end: number) => {
      reads.push([start, end]);
      return bytes.slice(start, end);
    },
  };
}

const names = async (entries: CompoundEntry[], options?: CompoundOptions) => {
  const bytes = compoundFile(entries, options);
  return topLevelNames(bytes.subarray(0, 512), reader(bytes).read);
};

const WORD: CompoundEntry[] = [{ name: 'WordDocument' }, { name: '1Table' }, { name: '\u0005SummaryInformation' }];
const EXCEL: CompoundEntry[] = [{ name: 'Workbook' }, { name: '\u0005DocumentSummaryInformation' }];
const EXCEL_95: CompoundEntry[] = [{ name: 'Book' }];
const POWERPOINT: CompoundEntry[] = [{ name: 'Current User' }, { name: 'PowerPoint Document' }, { name: 'Pictures' }];
const ENCRYPTED_PACKAGE: CompoundEntry[] = [{ name: 'EncryptionInfo' }, { name: 'EncryptedPackage' }];
const OUTLOOK: CompoundEntry[] = [{ name: '__substg1.0_0037001F' }, { name: '__properties_version1.0' }];
// A Word document carrying an embedded workbook: its Workbook stream is one storage down.
const WORD_WITH_SHEET: CompoundEntry[] = [{ name: 'ObjectPool', children: [{ name: '_1234', children: [{ name: 'Workbook' }] }] }, ...WORD];

describe('a compound file is routed by its streams, the extension breaking ties', () => {
  it.each<[string, string, string, CompoundEntry[], CompoundOptions?]>([
    ['an Excel workbook named .doc', 'report.doc', 'xls', EXCEL],
    ['an Excel 5/95 workbook named .doc', 'old.doc', 'xls', EXCEL_95],
    ['a Word document named .xls', 'sheet.xls', 'doc', WORD],
    ['a Word document named .ppt', 'deck.ppt', 'doc', WORD],
    ['a presentation named .doc', 'letter.doc', 'ppt', POWERPOINT],
    ['a workbook without extension', 'README', 'xls', EXCEL],
    ['a Word document named .msg', 'mail.msg', 'doc', WORD],
    ['a stream name in other letter case', 'a.doc', 'xls', [{ name: 'WORKBOOK' }]],
    ['an embedded workbook does not make the document a workbook', 'report.xls', 'doc', WORD_WITH_SHEET],
    ['Word and Excel streams side by side: the extension picks', 'both.xls', 'xls', [...WORD, ...EXCEL]],
    ['Word and Excel streams, an extension naming neither', 'both.bin', 'doc', [...WORD, ...EXCEL]],
    ['an encrypted package keeps its extension', 'locked.xlsx', 'xls', ENCRYPTED_PACKAGE],
    ['an Outlook message is not supported', 'mail.msg', 'unknown', OUTLOOK],
    ['4096-byte sectors', 'big.doc', 'xls', EXCEL, { shift: 12 }],
    ['a directory over several sectors, out of order', 'x.doc', 'xls', [...Array.from({ length: 9 }, (_, i) => ({ name: `s${i}` })), ...EXCEL], { directorySectors: [7, 2, 5] }],
    ['a directory far into the file, through the table index chain', 'far.doc', 'xls', EXCEL, { directorySectors: [14_000] }],
  ])('%s: %s → %s', async (_label, name, kind, entries, options) => {
    const bytes = compoundFile(entries, options);
    expect(await kindOfContent(new Blob([bytes]), name)).toBe(kind);
  });

  it('a directory chain that loops back ends where it would repeat, keeping what it found', async () => {
    const entries = [...Array.from({ length: 9 }, (_, i) => ({ name: `s${i}` })), ...EXCEL];
    const bytes = compoundFile(entries, { directorySectors: [1, 2, 3], loop: true });
    // The last top-level entry's right sibling lies past the end of the chain.
    new DataView(bytes.buffer).setUint32(4 * 512 + 3 * 128 + 72, 40, true);
    const { reads, read } = reader(bytes);
    const found = await topLevelNames(bytes.subarray(0, 512), read);
    expect(found).toContain('Workbook');
    expect(reads.length).toBeLessThan(10);
  });

  it('reads the header, the directory and the table sectors it needs, nothing else', async () => {
    const bytes = compoundFile(EXCEL, { directorySectors: [14_000] });
    const { reads, read } = reader(bytes);
    expect(await topLevelNames(bytes.subarray(0, 512), read)).toEqual(['Workbook', '\u0005DocumentSummaryInformation']);
    expect(reads.length).toBeLessThanOrEqual(3);
    expect(reads.reduce((n, [a, b]) => n + b - a, 0)).toBeLessThanOrEqual(3 * 512);
  });

  it.each<[string, (b: Uint8Array) => void]>([
    ['a byte order other than little-endian', (b) => b.set([0xff, 0xfe], 28)],
    ['an impossible sector size', (b) => b.set([40, 0], 30)],
    ['a first directory sector past the end', (b) => new DataView(b.buffer).setUint32(48, 9999, true)],
    ['a root entry of the wrong type', (b) => (b[2 * 512 + 66] = 2)],
  ])('gives no names for %s', async (_label, damage) => {
    const bytes = compoundFile(EXCEL);
    damage(bytes);
    expect(await topLevelNames(bytes.subarray(0, 512), reader(bytes).read)).toBeNull();
  });

  it('walks a sibling tree that points back at itself only once', async () => {
    const bytes = compoundFile(EXCEL);
    // The second top-level entry's right sibling is the first again.
    new DataView(bytes.buffer).setUint32(2 * 512 + 2 * 128 + 72, 1, true);
    expect(await topLevelNames(bytes.subarray(0, 512), reader(bytes).read)).toEqual(['Workbook', '\u0005DocumentSummaryInformation']);
  });

  it('keeps the top level only', async () => {
    expect(await names(WORD_WITH_SHEET)).toEqual(['ObjectPool', 'WordDocument', '1Table', '\u0005SummaryInformation']);
  });

  it.each<[string[], string, string | null]>([
    [['WordDocument'], 'xls', 'doc'],
    [['Workbook', 'PowerPoint Document'], 'ppt', 'ppt'],
    [['Workbook', 'PowerPoint Document'], 'doc', 'xls'],
    [['Contents', 'Quill'], 'doc', null],
  ])('kindFromStreams(%j, %s) = %s', (streams, preferred, kind) => {
    expect(kindFromStreams(streams, preferred as never)).toBe(kind);
  });

  it('every compound Word, Excel and PowerPoint file of the shared corpus names its own kind', async () => {
    const root = new URL('../../../shared/corpus/', import.meta.url).pathname;
    let checked = 0;
    for (const kind of ['doc', 'xls', 'ppt'] as const) {
      for (const name of readdirSync(`${root}${kind}`)) {
        const bytes = new Uint8Array(readFileSync(`${root}${kind}/${name}`));
        if (!isCompoundFile(bytes)) continue;
        const found = await topLevelNames(bytes.subarray(0, 512), reader(bytes).read);
        expect(found, name).not.toBeNull();
        // Two fuzzed presentations are encrypted packages; their extension decides.
        expect([kind, null], name).toContain(kindFromStreams(found!, 'unknown'));
        checked++;
      }
    }
    expect(checked).toBeGreaterThan(200);
  });
});
