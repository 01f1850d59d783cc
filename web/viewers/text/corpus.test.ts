// @vitest-environment node
// Every text file of the shared corpus reads as iconv reads it, in the encoding
// its manifest names or, failing that, the one uchardet finds. New corpus files
// are covered as they arrive.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { detectFileKind } from '../../shell/detect';
import { loadDetector } from '../common/detector';
import { decodeText } from '../common/encoding';
import { TEXT_PREVIEW_CHARS } from './textModel';

const CORPUS = fileURLToPath(new URL('../../../../shared/corpus/', import.meta.url));
const TEXT_DIR = join(CORPUS, 'text');
const present = existsSync(TEXT_DIR);

const NAMED = /\b(GB2312|GBK|GB18030|Big5|Shift_JIS|EUC-JP|EUC-KR|UTF-8|UTF-16(?:LE|BE)?|Windows-125\d|ISO-8859-\d+|KOI8-R)\b/i;

/** The manifest's note for each corpus text file. */
function notes(): Map<string, string> {
  const out = new Map<string, string>();
  for (const line of readFileSync(join(CORPUS, 'MANIFEST.tsv'), 'utf8').split('\n').slice(1)) {
    const cols = line.split('\t');
    if (cols[0]?.startsWith('text/')) out.set(cols[0].slice('text/'.length), cols[cols.length - 1] ?? '');
  }
  return out;
}

function referenceEncoding(path: string, note: string): string {
  const named = NAMED.exec(note)?.[1] ?? execFileSync('uchardet', [path], { encoding: 'utf8' }).trim();
  const upper = named.toUpperCase();
  // iconv refuses GBK characters under the GB2312 name; GB18030 is the superset the viewer reads.
  if (upper === 'GB2312' || upper === 'GBK') return 'GB18030';
  if (upper === 'ASCII') return 'UTF-8';
  return named;
}

describe.skipIf(!present)('shared corpus: text files read as iconv reads them', async () => {
  const detector = present ? await loadDetector() : null;
  const noteOf = present ? notes() : new Map<string, string>();
  const files = present ? readdirSync(TEXT_DIR).sort() : [];

  it('has files to check', () => {
    expect(files.length).toBeGreaterThan(0);
  });

  it.each(files)('%s', async (name) => {
    const path = join(TEXT_DIR, name);
    const bytes = new Uint8Array(readFileSync(path));
    // Tables and Markdown have views of their own, which read the text by the same rules.
    expect(['text', 'csv', 'markdown']).toContain(detectFileKind(bytes, name));
    const encoding = referenceEncoding(path, noteOf.get(name) ?? '');
    // The viewer drops a leading byte-order mark; iconv keeps it as U+FEFF.
    const expected = execFileSync('iconv', ['-f', encoding, '-t', 'UTF-8', path], { encoding: 'utf8', maxBuffer: 1 << 28 }).replace(/^\ufeff/, '');
    const decoded = await decodeText(bytes, null, () => Promise.resolve(detector!));
    expect(decoded.text.slice(0, TEXT_PREVIEW_CHARS)).toBe(expected.slice(0, TEXT_PREVIEW_CHARS));
  });
});
