import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import {
  MAX_ARCHIVE_ENTRIES,
  MAX_ENTRY_UNCOMPRESSED,
  MAX_TOTAL_UNCOMPRESSED,
  ViewerLoading,
  ViewerNotice,
  ZoomToolbar,
  entryTooLarge,
  formatBytes,
  tooManyEntries,
  totalTooLarge,
} from '../../shell/kit';
import { EntryPreview, prepareEntry, type PreviewEntry } from '../common/EntryPreview';
import { isAbort } from '../common/viewerError';
import './archive.css';

/** Why an entry cannot be taken out at all; shown beside it in the list. */
export type EntryFlag = 'encrypted' | 'method';

export interface ListingRow {
  path: string;
  /** Declared (or listed) uncompressed size in bytes. */
  size: number;
  flag?: EntryFlag;
}

export interface Listing<R extends ListingRow> {
  rows: R[];
  sizeWarning: string | null;
  entriesWarning: string | null;
}

export const TEXT_ENTRIES_WARNING = `压缩包条目过多（超过 ${MAX_ARCHIVE_ENTRIES} 个），已停止展开。`;
export const TEXT_TOTAL_REFUSED = '压缩包解压总量超限，已禁止解压该条目。请选择其他条目。';
export const TEXT_ENTRY_OVER_LIMIT = `该条目解压后超过单条目上限 ${formatBytes(MAX_ENTRY_UNCOMPRESSED)}，已阻止预览。请选择其他条目。`;
export const TEXT_ENTRY_DAMAGED = '无法解析该条目（可能已损坏）。请选择其他条目。';
export const TEXT_ENTRY_ENCRYPTED = '该条目已加密，无法预览（暂不支持输入密码）。请选择其他条目。';
export const TEXT_ENTRY_METHOD = '该条目使用了暂不支持的压缩方式，无法预览。请选择其他条目。';
const TEXT_EXTRACTING = '正在解压条目…';
const FLAG_LABEL: Record<EntryFlag, string> = { encrypted: '已加密', method: '压缩方式不支持' };

export function totalWarning(total: number): string {
  return `压缩包解压后总量约 ${formatBytes(total)}，超过安全上限 ${formatBytes(MAX_TOTAL_UNCOMPRESSED)}，已限制包内预览（仍可查看清单）。`;
}

export function entryTooLargeText(size: number): string {
  return `该条目解压后约 ${formatBytes(size)}，超过单条目上限 ${formatBytes(MAX_ENTRY_UNCOMPRESSED)}，已阻止解压以防内存耗尽。请选择其他条目。`;
}

/** The archive limits over a finished walk: too many rows hide the list, too large a total refuses previews. */
export function applyListingLimits<R extends ListingRow>(rows: R[]): Listing<R> {
  if (tooManyEntries(rows.length)) return { rows: [], sizeWarning: null, entriesWarning: TEXT_ENTRIES_WARNING };
  const total = rows.reduce((sum, row) => sum + row.size, 0);
  return { rows, sizeWarning: totalTooLarge(total) ? totalWarning(total) : null, entriesWarning: null };
}

/** A refusal decided before anything is extracted, or null. */
export function refusalFor(row: ListingRow, sizeWarning: string | null): string | null {
  if (sizeWarning !== null) return TEXT_TOTAL_REFUSED;
  if (entryTooLarge(row.size)) return entryTooLargeText(row.size);
  if (row.flag === 'encrypted') return TEXT_ENTRY_ENCRYPTED;
  if (row.flag === 'method') return TEXT_ENTRY_METHOD;
  return null;
}

const VARIANT = {
  zip: {
    count: (n: number) => `共 ${n} 个文件`,
    hint: ' · 点击文件可预览',
    empty: '点击上方文件，在此预览文件内容',
    slot: 'zip-preview-slot',
    size: (size: number): string | null => `(${(size / 1024).toFixed(1)} KB)`,
  },
  archive: {
    count: (n: number) => `共 ${n} 个条目`,
    hint: ' · 点击条目可预览',
    empty: '点击上方条目，在此预览文件内容',
    slot: 'archive-preview-slot',
    size: (size: number): string | null => (size > 0 ? `(${formatBytes(size)})` : null),
  },
} as const;

export interface ArchiveBrowserProps<R extends ListingRow> {
  variant: keyof typeof VARIANT;
  listing: Listing<R>;
  /** Takes one entry out; the signal aborts when another entry is chosen or the viewer goes. */
  extract: (row: R, signal: AbortSignal) => Promise<Uint8Array<ArrayBuffer>>;
  /** The preview slot's text for a failed extraction. */
  failureText: (error: unknown) => string;
}

/**
 * The listing of an archive and one previewed entry below it. Only the latest
 * choice is shown: an earlier extraction still running is aborted and its result dropped.
 */
export function ArchiveBrowser<R extends ListingRow>({ variant, listing, extract, failureText }: ArchiveBrowserProps<R>): ReactNode {
  const texts = VARIANT[variant];
  const [selected, setSelected] = useState<PreviewEntry | null>(null);
  const [previewError, setPreviewError] = useState<string | null>(null);
  const [collapsed, setCollapsed] = useState(false);
  const [busy, setBusy] = useState(false);
  const generation = useRef(0);
  const running = useRef<AbortController | null>(null);

  useEffect(
    () => () => {
      generation.current += 1;
      running.current?.abort();
    },
    [],
  );

  const pick = useCallback(
    async (row: R) => {
      const mine = ++generation.current;
      running.current?.abort();
      running.current = null;
      setPreviewError(null);
      const refusal = refusalFor(row, listing.sizeWarning);
      if (refusal !== null) {
        setSelected(null);
        setBusy(false);
        setPreviewError(refusal);
        return;
      }
      const controller = new AbortController();
      running.current = controller;
      setBusy(true);
      try {
        const bytes = await extract(row, controller.signal);
        if (generation.current !== mine) return;
        const entry = await prepareEntry(row.path, bytes);
        if (generation.current !== mine) return;
        setSelected(entry);
        setCollapsed(true);
      } catch (error) {
        if (generation.current !== mine || isAbort(error)) return;
        console.error('[ArchiveViewer] 条目预览失败', error);
        setSelected(null);
        setPreviewError(failureText(error));
      } finally {
        if (generation.current === mine) setBusy(false);
      }
    },
    [extract, failureText, listing.sizeWarning],
  );

  const { rows, sizeWarning, entriesWarning } = listing;
  let label = texts.count(rows.length);
  if (collapsed) label += selected ? ` · 当前：${selected.name}` : '';
  else label += selected ? ` · 查看：${selected.name}` : texts.hint;

  let slot: ReactNode;
  if (previewError !== null) {
    slot = (
      <div className="zip-preview-error" role="alert">
        {previewError}
      </div>
    );
  } else if (busy) {
    slot = <ViewerLoading text={TEXT_EXTRACTING} />;
  } else if (selected) {
    slot = <EntryPreview entry={selected} />;
  } else {
    slot = <p className="zip-preview-empty">{texts.empty}</p>;
  }

  return (
    <div className={selected ? 'zip-viewer zip-viewer--previewing' : 'zip-viewer'}>
      {!selected && <ZoomToolbar />}
      {sizeWarning && <ViewerNotice testId="archive-size-warning">{sizeWarning}</ViewerNotice>}
      {entriesWarning && <ViewerNotice testId="archive-entries-warning">{entriesWarning}</ViewerNotice>}
      <button type="button" className="zip-collapse-bar" aria-expanded={!collapsed} onClick={() => setCollapsed((c) => !c)}>
        <span className="zip-collapse-label">{label}</span>
        <span className="zip-collapse-cta">{collapsed ? '▼ 展开列表' : '收起列表'}</span>
      </button>
      {!collapsed && !entriesWarning && (
        <ul className="zip-list" data-testid="zip-list">
          {rows.map((row, i) => {
            const size = texts.size(row.size);
            return (
              <li key={i}>
                <button
                  type="button"
                  className="zip-item-btn"
                  aria-current={selected?.path === row.path ? 'true' : undefined}
                  onClick={() => void pick(row)}
                >
                  <span className="zip-entry-name">{row.path}</span>
                  {size !== null && (
                    <>
                      {' '}
                      <span className="zip-size">{size}</span>
                    </>
                  )}
                  {row.flag && <span className="zip-entry-flag">{FLAG_LABEL[row.flag]}</span>}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <div className="zip-preview" data-testid={texts.slot}>
        {slot}
      </div>
    </div>
  );
}
