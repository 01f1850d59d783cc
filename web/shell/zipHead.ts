import { entryReadable, extractDirectoryEntry, locateZipDirectory, readZipDirectory } from '../viewers/common/zipDirectory';
import { zipKindFromEntries, type FileKind } from './detect';

// The end record, the longest comment it may carry, and the ZIP64 locator and record before it.
const TAIL_BYTES = 22 + 65535 + 20 + 56;
// Only the start of a mimetype entry decides anything.
const MIMETYPE_CAP = 64 * 1024;
const LOCAL_HEADER = 30;

/** Bytes [start, end) of a file; a failing read propagates as a read failure. */
export async function readRange(file: Blob, start: number, end: number): Promise<Uint8Array> {
  return new Uint8Array(await file.slice(start, end).arrayBuffer());
}

/**
 * The container test of a ZIP file made on its central directory alone (the
 * tail of the file, sliced), and on the mimetype entry when there is one, so a
 * large file is not read in full here. A container that cannot be opened is a
 * plain ZIP, as when the ZIP library refuses it; a failing read propagates.
 */
export async function refineZipFile(file: Blob): Promise<FileKind> {
  const size = file.size;
  const tailStart = Math.max(0, size - TAIL_BYTES);
  const tail = await readRange(file, tailStart, size);
  const span = locateZipDirectory(tail, tailStart);
  if (span === null) return 'zip';
  const start = Math.min(span.offset, tailStart);
  const bytes = start < tailStart ? await readRange(file, start, size) : tail;
  const entries = readZipDirectory(bytes, Number.POSITIVE_INFINITY, start);
  // The ZIP library refuses encrypted entries and unknown compression methods outright.
  if (entries === null || entries.some((e) => !e.dir && !entryReadable(e))) return 'zip';
  const mimetype = entries.find((e) => e.path === 'mimetype' && !e.dir);
  const readMimetype = async (): Promise<string> => {
    if (!mimetype || mimetype.compressedSize > MIMETYPE_CAP) throw new Error('mimetype not readable');
    const head = await readRange(file, mimetype.localOffset, mimetype.localOffset + LOCAL_HEADER);
    if (head.length < LOCAL_HEADER) throw new Error('mimetype past the end');
    const view = new DataView(head.buffer, head.byteOffset, head.byteLength);
    const dataEnd = LOCAL_HEADER + view.getUint16(26, true) + view.getUint16(28, true) + mimetype.compressedSize;
    const record = await readRange(file, mimetype.localOffset, mimetype.localOffset + dataEnd);
    const text = await extractDirectoryEntry(record, { ...mimetype, localOffset: 0 }, MIMETYPE_CAP);
    return new TextDecoder('utf-8').decode(text);
  };
  return zipKindFromEntries(
    entries.map((e) => e.path),
    mimetype ? readMimetype : null,
  );
}
