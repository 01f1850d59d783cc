import { useCallback, type ReactNode } from 'react';
import type JSZip from 'jszip';
import { MAX_ARCHIVE_ENTRIES, MAX_ENTRY_UNCOMPRESSED, scanZipCentralDirectory, type ViewerProps } from '../../shell/kit';
import { useViewerLoad } from '../common/useViewerLoad';
import { ViewerFrame } from '../common/ViewerFrame';
import {
  ArchiveBrowser,
  TEXT_ENTRIES_WARNING,
  TEXT_ENTRY_DAMAGED,
  TEXT_ENTRY_OVER_LIMIT,
  applyListingLimits,
  type Listing,
  type ListingRow,
} from './ArchiveBrowser';
import { isOverLimit, readEntryCapped, type StreamableEntry } from '../common/readEntryCapped';
import { entryReadable, extractDirectoryEntry, readZipDirectory, type DirectoryEntry } from '../common/zipDirectory';

export { readEntryCapped, ZIP_ENTRY_OVER_LIMIT } from '../common/readEntryCapped';

export const ZIP_FAILED = '无法解析此压缩包。';
const TEXT_READING = '正在读取压缩包…';

interface ZipRow extends ListingRow {
  take(signal: AbortSignal): Promise<Uint8Array<ArrayBuffer>>;
}

// jszip keeps the central directory's sizes on a field its types do not show.
interface EntryWithSizes {
  _data?: { uncompressedSize?: number };
}

/** The declared uncompressed size: negative values are unsigned 32-bit ones, missing ones 0. */
export function declaredSize(entry: JSZip.JSZipObject): number {
  const size = (entry as unknown as EntryWithSizes)._data?.uncompressedSize;
  if (typeof size !== 'number' || !Number.isFinite(size)) return 0;
  return size < 0 ? size + 4294967296 : size;
}

/** Counts file entries of a directory too large to be worth handing to the ZIP library. */
function tooManyFiles(bytes: Uint8Array): boolean {
  const scan = scanZipCentralDirectory(bytes);
  if (scan === null || scan.entries <= MAX_ARCHIVE_ENTRIES) return false;
  const entries = readZipDirectory(bytes);
  return entries !== null && entries.filter((e) => !e.dir).length > MAX_ARCHIVE_ENTRIES;
}

function rowsFromJszip(zip: JSZip): ZipRow[] {
  const rows: ZipRow[] = [];
  for (const path of Object.keys(zip.files)) {
    const entry = zip.files[path];
    if (entry.dir) continue;
    const size = declaredSize(entry);
    rows.push({
      path,
      size,
      take: () => readEntryCapped(entry as unknown as StreamableEntry, MAX_ENTRY_UNCOMPRESSED, size) as Promise<Uint8Array<ArrayBuffer>>,
    });
    // One past the limit is enough to know.
    if (rows.length > MAX_ARCHIVE_ENTRIES) break;
  }
  return rows;
}

/** Rows read straight from the directory, for archives the ZIP library refuses whole. */
function rowsFromDirectory(bytes: Uint8Array, entries: DirectoryEntry[]): ZipRow[] {
  const rows: ZipRow[] = [];
  for (const entry of entries) {
    if (entry.dir) continue;
    const flag = entryReadable(entry) ? undefined : entry.encrypted ? ('encrypted' as const) : ('method' as const);
    rows.push({
      path: entry.path,
      size: entry.size,
      flag,
      take: () => extractDirectoryEntry(bytes, entry) as Promise<Uint8Array<ArrayBuffer>>,
    });
  }
  return rows;
}

export async function openZip(file: File): Promise<Listing<ZipRow>> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  // A directory with more files than may be listed is not worth building the library's index for.
  if (tooManyFiles(bytes)) return { rows: [], sizeWarning: null, entriesWarning: TEXT_ENTRIES_WARNING };
  const { default: JSZipLib } = await import('jszip');
  let rows: ZipRow[];
  try {
    rows = rowsFromJszip(await JSZipLib.loadAsync(bytes));
  } catch (error) {
    // The library refuses a whole archive for one encrypted entry or one unknown method;
    // the directory itself may still be sound.
    const entries = readZipDirectory(bytes, MAX_ARCHIVE_ENTRIES * 2);
    if (entries === null || !entries.some((e) => !e.dir && !entryReadable(e))) throw error;
    rows = rowsFromDirectory(bytes, entries);
  }
  return applyListingLimits(rows);
}

function zipFailureText(error: unknown): string {
  return isOverLimit(error) ? TEXT_ENTRY_OVER_LIMIT : TEXT_ENTRY_DAMAGED;
}

const extractRow = (row: ZipRow, signal: AbortSignal) => row.take(signal);

/** Lists a ZIP's files and previews one below the list in the viewer its format calls for. */
export function ZipViewer({ file, onBroken }: ViewerProps): ReactNode {
  const load = useCallback((f: File) => openZip(f), []);
  const state = useViewerLoad(file, load, { failure: ZIP_FAILED, onBroken, tag: '[ZipViewer]' });
  return (
    <ViewerFrame state={state} loading={TEXT_READING}>
      {(listing) => <ArchiveBrowser variant="zip" listing={listing} extract={extractRow} failureText={zipFailureText} />}
    </ViewerFrame>
  );
}

export default ZipViewer;
