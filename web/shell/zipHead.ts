import { entryReadable, extractDirectoryEntry, locateZipDirectory, readZipDirectory, type DirectoryEntry } from '../viewers/common/zipDirectory';
import { CONTENT_TYPES, extensionOf, zipKindForExtension, zipKindFromEntries, type FileKind } from './detect';

// The end record, the longest comment it may carry, and the ZIP64 locator and record before it.
const TAIL_BYTES = 22 + 65535 + 20 + 56;
// Only the start of a mimetype entry decides anything; a package's content types list is small.
const MIMETYPE_CAP = 64 * 1024;
const CONTENT_TYPES_CAP = 1024 * 1024;
const LOCAL_HEADER = 30;

/** Bytes [start, end) of a file; a failing read propagates as a read failure. */
export async function readRange(file: Blob, start: number, end: number): Promise<Uint8Array> {
  return new Uint8Array(await file.slice(start, end).arrayBuffer());
}

/** One entry's text, read from its own local record and inflated within `cap` bytes. */
async function entryText(file: Blob, entry: DirectoryEntry, cap: number): Promise<string> {
  if (entry.compressedSize > cap || entry.size > cap) throw new Error(`${entry.path} too large to read here`);
  const head = await readRange(file, entry.localOffset, entry.localOffset + LOCAL_HEADER);
  if (head.length < LOCAL_HEADER) throw new Error(`${entry.path} past the end`);
  const view = new DataView(head.buffer, head.byteOffset, head.byteLength);
  const dataEnd = LOCAL_HEADER + view.getUint16(26, true) + view.getUint16(28, true) + entry.compressedSize;
  const record = await readRange(file, entry.localOffset, entry.localOffset + dataEnd);
  const bytes = await extractDirectoryEntry(record, { ...entry, localOffset: 0 }, cap);
  return new TextDecoder('utf-8').decode(bytes);
}

/**
 * The container test of a ZIP file made on its central directory alone (the
 * tail of the file, sliced), and on its mimetype and content-types entries when
 * there are such, so a large file is not read in full here. The contents decide;
 * the name's extension breaks a tie between two package kinds and names the kind
 * of a container whose directory cannot be read (a plain ZIP for other names).
 * A failing read propagates.
 */
export async function refineZipFile(file: Blob, name = ''): Promise<FileKind> {
  const size = file.size;
  const tailStart = Math.max(0, size - TAIL_BYTES);
  const tail = await readRange(file, tailStart, size);
  const preferred = zipKindForExtension(extensionOf(name));
  // A directory that cannot be read says nothing: a cut-off .pptx is a damaged presentation.
  const span = locateZipDirectory(tail, tailStart);
  if (span === null) return preferred;
  const start = Math.min(span.offset, tailStart);
  const bytes = start < tailStart ? await readRange(file, start, size) : tail;
  const entries = readZipDirectory(bytes, Number.POSITIVE_INFINITY, start);
  if (entries === null) return preferred;
  // The ZIP library refuses encrypted entries and unknown compression methods outright;
  // the ZIP viewer lists such an archive and marks them.
  if (entries.some((e) => !e.dir && !entryReadable(e))) return 'zip';
  const reader = (path: string, cap: number) => {
    const entry = entries.find((e) => e.path === path && !e.dir);
    return entry ? () => entryText(file, entry, cap) : null;
  };
  return zipKindFromEntries(
    entries.map((e) => e.path),
    reader('mimetype', MIMETYPE_CAP),
    reader(CONTENT_TYPES, CONTENT_TYPES_CAP),
    preferred,
  );
}
