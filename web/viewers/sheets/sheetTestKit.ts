// Shared by the workbook cut tests: the corpus workbooks and a read's outcome.
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { SheetPreview } from '../common/SpreadsheetTable';

export const CORPUS = '/work/shared/corpus';

/** Corpus paths (relative to CORPUS) of the given formats that are present; none without a corpus. */
export function corpusFiles(formats: readonly string[]): string[] {
  if (!existsSync(join(CORPUS, 'MANIFEST.tsv'))) return [];
  return readFileSync(join(CORPUS, 'MANIFEST.tsv'), 'utf8')
    .split('\n')
    .map((line) => line.split('\t'))
    .filter(([path, format]) => formats.includes(format) && path && existsSync(join(CORPUS, path)))
    .map(([path]) => path);
}

/** The sheets a read shows, or 'failed' when it throws or drops its result. */
export async function outcome(run: () => SheetPreview[] | null | Promise<SheetPreview[] | null>): Promise<SheetPreview[] | 'failed'> {
  try {
    const sheets = await run();
    if (!sheets) throw new Error('dropped');
    return sheets;
  } catch {
    return 'failed';
  }
}

/** A load that is never superseded. */
export const LIVE = new AbortController().signal;
