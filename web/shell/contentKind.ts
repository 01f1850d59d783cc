import { kindFromStreams, topLevelNames } from './compoundHead';
import { detectFileKind, isCompoundFile, isZipFile, type FileKind } from './detect';
import { readRange, refineZipFile } from './zipHead';

// Detection looks at no more than the first 512 bytes.
export const DETECT_HEAD_BYTES = 512;

// What the byte-and-name rule gives a compound file or a ZIP before its contents are
// looked at; a kind decided by the extension alone (rtf, cdr, eml, ...) stays.
const COMPOUND_GUESSES: readonly FileKind[] = ['doc', 'xls', 'ppt', 'unknown'];
const ZIP_GUESSES: readonly FileKind[] = ['zip', 'cbz', 'xls'];

/**
 * The kind of a file from its content first: the byte-and-name rule on the head,
 * then for a compound file the streams at the top of its directory, and for a ZIP
 * its central directory and package parts. The extension's answer stands only
 * where the contents say nothing (or to break a tie). Only bounded slices of
 * `file` are read; a failing read propagates.
 */
export async function kindOfContent(file: Blob, name: string): Promise<FileKind> {
  const head = await readRange(file, 0, DETECT_HEAD_BYTES);
  const guess = detectFileKind(head, name);
  if (isCompoundFile(head) && COMPOUND_GUESSES.includes(guess)) {
    const names = await topLevelNames(head, (start, end) => readRange(file, start, end));
    return (names && kindFromStreams(names, guess)) ?? guess;
  }
  if (isZipFile(head) && ZIP_GUESSES.includes(guess)) {
    const refined = await refineZipFile(file, name);
    // A plain ZIP keeps what its extension made of it (a comic book, a sheet the viewer will judge).
    return refined === 'zip' ? guess : refined;
  }
  return guess;
}
