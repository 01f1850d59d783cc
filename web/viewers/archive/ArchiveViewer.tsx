import { useCallback, type ReactNode } from 'react';
import { MAX_ENTRY_UNCOMPRESSED, entryTooLarge, readStreamCapped, type ViewerProps } from '../../shell/kit';
import type { LoadContext } from '../common/useViewerLoad';
import { useViewerLoad } from '../common/useViewerLoad';
import { ViewerFrame } from '../common/ViewerFrame';
import { ViewerError, isAbort } from '../common/viewerError';
import {
  ArchiveBrowser,
  TEXT_ENTRY_DAMAGED,
  TEXT_ENTRY_ENCRYPTED,
  TEXT_ENTRY_OVER_LIMIT,
  applyListingLimits,
  type Listing,
  type ListingRow,
} from './ArchiveBrowser';
import { ArchiveCallError, isTimeout, openArchive, withTimeout } from './archiveLibrary';
import { ZIP_ENTRY_OVER_LIMIT, isOverLimit } from '../common/readEntryCapped';
import { treeOrder } from './treeOrder';

export const ARCHIVE_TIMED_OUT = '压缩包解析超时（文件可能过大或结构异常），已中止。';
export const ARCHIVE_UNSUPPORTED = '压缩包解析失败（解析库加载失败或格式不支持）。';
export const ARCHIVE_DAMAGED = '压缩包解析失败（文件可能损坏）。';
export const ARCHIVE_ENCRYPTED = '该压缩包的文件列表已加密，无法预览（暂不支持输入密码）。';
export const ENTRY_TIMED_OUT = '该条目解压超时（文件可能过大或结构异常），已中止。请选择其他条目。';
const TEXT_READING = '正在读取压缩包…';

interface ArchiveRow extends ListingRow {
  take(signal: AbortSignal): Promise<File | Blob>;
}

/** The name of the single file inside a lone gzip or bzip2 stream. */
export function singleFileName(name: string): string {
  return name.replace(/(\.tar\.gz|\.tgz|\.gz)$/i, '');
}

/** The failure text of an archive that could not be listed. */
export function archiveFailureText(error: unknown, name: string): string {
  if (error instanceof ViewerError) return error.message;
  if (isTimeout(error)) return ARCHIVE_TIMED_OUT;
  return /\.(7z|rar|bz2|tbz2)$/i.test(name) ? ARCHIVE_UNSUPPORTED : ARCHIVE_DAMAGED;
}

function entryFailureText(error: unknown): string {
  if (isTimeout(error)) return ENTRY_TIMED_OUT;
  if (isOverLimit(error)) return TEXT_ENTRY_OVER_LIMIT;
  if (error instanceof Error && /passphrase|encrypt/i.test(error.message)) return TEXT_ENTRY_ENCRYPTED;
  return TEXT_ENTRY_DAMAGED;
}

const TAR_BLOCK = 512;
const SEVEN_ZIP = [0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c];

/**
 * An archive that holds nothing, as its format writes one: a TAR whose first block is the
 * all-zero end marker (or a file of no bytes), or a 7z whose start header points at no
 * header at all. Anything else the library lists as nothing is damaged or locked.
 */
export function isEmptyArchive(head: Uint8Array): boolean {
  if (head.length === 0) return true;
  if (SEVEN_ZIP.every((b, i) => head[i] === b)) {
    if (head.length < 32) return false;
    const view = new DataView(head.buffer, head.byteOffset, head.byteLength);
    // Offset and size of the next header, both 64-bit.
    return view.getBigUint64(12, true) === 0n && view.getBigUint64(20, true) === 0n;
  }
  return head.length >= TAR_BLOCK && head.subarray(0, TAR_BLOCK).every((b) => b === 0);
}

async function headOf(blob: Blob): Promise<Uint8Array> {
  return new Uint8Array(await blob.slice(0, TAR_BLOCK).arrayBuffer());
}

async function listArchive(file: File, { scope, signal }: LoadContext): Promise<Listing<ArchiveRow>> {
  const archive = await openArchive(file, scope, signal);
  const listed = await archive.list();
  const rows: ArchiveRow[] = treeOrder(listed).map((entry) => ({
    path: entry.path,
    size: entry.size,
    take: (s: AbortSignal) => withTimeout(archive.extract(entry.path), s),
  }));
  if (rows.length > 0) return applyListingLimits(rows);

  // The library lists a lone compressed stream as nothing at all.
  const base = singleFileName(file.name);
  if (/\.(gz|tgz)$/i.test(file.name) && base !== '') {
    const stream = file.stream().pipeThrough(new DecompressionStream('gzip'));
    const bytes = await withTimeout(readStreamCapped(stream, MAX_ENTRY_UNCOMPRESSED), signal);
    if (/\.(tar\.gz|tgz)$/i.test(file.name) && isEmptyArchive(bytes.subarray(0, TAR_BLOCK))) return applyListingLimits([]);
    const blob = new Blob([bytes as Uint8Array<ArrayBuffer>]);
    return applyListingLimits([{ path: base, size: bytes.length, take: async () => blob }]);
  }
  if (/\.bz2$/i.test(file.name) && !/\.tar\.bz2$/i.test(file.name)) {
    return applyListingLimits([{ path: file.name, size: file.size, take: async () => file }]);
  }
  if (isEmptyArchive(await headOf(file))) return applyListingLimits([]);
  // Anything else listed as nothing is damaged or unreadable without a password; a row
  // holding the archive itself would only reopen it.
  if ((await archive.hasEncryptedData()) === true) throw new ViewerError(ARCHIVE_ENCRYPTED);
  throw new Error('empty listing');
}

async function extractRow(row: ArchiveRow, signal: AbortSignal): Promise<Uint8Array<ArrayBuffer>> {
  const out = await row.take(signal);
  if (entryTooLarge(out.size)) throw new Error(`${ZIP_ENTRY_OVER_LIMIT} ${out.size}`);
  const bytes = await withTimeout(out.arrayBuffer(), signal);
  return new Uint8Array(bytes);
}

/** Lists a 7z, RAR, TAR, gzip or bzip2 archive and previews one entry below the list. */
export function ArchiveViewer({ file, onBroken }: ViewerProps): ReactNode {
  const load = useCallback(async (f: File, ctx: LoadContext) => {
    try {
      return await listArchive(f, ctx);
    } catch (error) {
      if (isAbort(error) || (error instanceof ArchiveCallError && !isTimeout(error))) throw new DOMException('superseded', 'AbortError');
      console.error('[ArchiveViewer]', error);
      throw new ViewerError(archiveFailureText(error, f.name));
    }
  }, []);
  const state = useViewerLoad(file, load, { failure: ARCHIVE_DAMAGED, onBroken, tag: '[ArchiveViewer]' });
  return (
    <ViewerFrame state={state} loading={TEXT_READING}>
      {(listing) => <ArchiveBrowser variant="archive" listing={listing} extract={extractRow} failureText={entryFailureText} />}
    </ViewerFrame>
  );
}

export default ArchiveViewer;
