import { useCallback, useMemo, useRef, useState, type ReactNode } from 'react';
import {
  DocZoomStage,
  PARSE_LIMITS_MB,
  ViewerFailure,
  ViewerLoading,
  ViewerNotice,
  exceedsLimit,
  formatBytes,
  limitMessage,
  looksEncrypted,
  type ViewerProps,
} from '../../shell/kit';
import { useViewerLoad, type LoadContext } from '../common/useViewerLoad';
import { ViewerError, isAbort } from '../common/viewerError';
import { columnCap } from '../common/SpreadsheetTable';
import {
  DATA_UNREADABLE,
  PARQUET_ENCRYPTED,
  PARQUET_LABEL,
  PARQUET_PREVIEW_ROWS,
  SQLITE_ENCRYPTED,
  SQLITE_LABEL,
  TABLE_LOADING,
  TABLE_UNREADABLE,
  cellText,
  dataMode,
  dataModeOf,
  hasSqliteMagic,
  summaryText,
  type DataMode,
} from './dataModel';
import './data.css';

/** One table as cell texts; generated columns (SQLite) are named but not read. */
interface TableView {
  columns: string[];
  generated?: boolean[];
  rows: string[][];
}

interface LoadedData {
  mode: DataMode;
  tables: string[];
  first: TableView | null;
  /** Another table of the open database (closed with the load's scope); absent for Parquet. */
  preview: ((table: string) => Promise<TableView>) | null;
}

const EMPTY: TableView = { columns: [], rows: [] };
const HEAD_BYTES = 512;

export const GENERATED_MARK = '生成列';
export const GENERATED_HINT = '由表达式计算的列，预览不计算其值';

/** The Parquet reader's refusal of a file that would inflate past its budget. */
export function parquetTooLargeText(declared: number | null, budget: number): string {
  return declared === null
    ? `${PARQUET_LABEL}解压后超过安全上限（${formatBytes(budget)}），已停止读取。`
    : `${PARQUET_LABEL}解压后约 ${formatBytes(declared)}，超过安全上限（${formatBytes(budget)}），已停止读取。`;
}

function asTexts(columns: string[], rows: unknown[][]): TableView {
  return { columns, rows: rows.map((row) => columns.map((_, c) => cellText(row[c]))) };
}

async function readHead(file: Blob): Promise<Uint8Array> {
  return new Uint8Array(await file.slice(0, HEAD_BYTES).arrayBuffer());
}

async function loadParquet(file: File, head: Uint8Array, ctx: LoadContext): Promise<LoadedData> {
  // PARE: the footer itself is encrypted; nothing can be read without the key.
  if (head[3] === 0x45) throw new ViewerError(PARQUET_ENCRYPTED);
  const { readParquet, ParquetEncrypted, ParquetTooLarge, PARQUET_INFLATE_BUDGET } = await import('./readParquet');
  ctx.check();
  let byColumn: Map<string, unknown[]>;
  try {
    byColumn = await readParquet(file, { rows: PARQUET_PREVIEW_ROWS });
  } catch (error) {
    if (error instanceof ParquetEncrypted) throw new ViewerError(PARQUET_ENCRYPTED);
    if (error instanceof ParquetTooLarge) throw new ViewerError(parquetTooLargeText(error.declared, PARQUET_INFLATE_BUDGET));
    throw error;
  }
  ctx.check();
  const columns = Array.from(byColumn.keys());
  const lists = Array.from(byColumn.values());
  const count = Math.min(PARQUET_PREVIEW_ROWS, lists.reduce((n, list) => Math.max(n, list.length), 0));
  const rows = Array.from({ length: count }, (_, r) => lists.map((list) => (r < list.length ? list[r] : null)));
  return { mode: 'parquet', tables: [], first: asTexts(columns, rows), preview: null };
}

async function loadSqlite(file: File, head: Uint8Array, ctx: LoadContext): Promise<LoadedData> {
  // An encrypted database (SQLCipher) begins with its salt, not the header: its pages read as noise.
  if (!hasSqliteMagic(head) && looksEncrypted(head)) throw new ViewerError(SQLITE_ENCRYPTED);
  const { SqliteSession, openFailure } = await import('./sqliteSession');
  ctx.check();
  const session = new SqliteSession(file);
  ctx.scope.add(() => session.close());
  let tables: string[];
  try {
    tables = await session.open();
  } catch (error) {
    if (isAbort(error)) throw error;
    throw openFailure(error) ?? error;
  }
  ctx.check();
  const first = tables.length > 0 ? await session.preview(tables[0]) : null;
  ctx.check();
  return { mode: 'sqlite', tables, first, preview: (table) => session.preview(table) };
}

const CEILINGS: Record<DataMode, { mb: number; what: string }> = {
  parquet: { mb: PARSE_LIMITS_MB.parquet, what: PARQUET_LABEL },
  sqlite: { mb: PARSE_LIMITS_MB.sqlite, what: SQLITE_LABEL },
};

async function loadData(file: File, ctx: LoadContext): Promise<LoadedData> {
  const head = await readHead(file);
  ctx.check();
  const mode = dataModeOf(head, file.name);
  // The name's ceiling was checked before any byte was read; a file whose bytes say
  // otherwise meets its own format's ceiling here, before more is read.
  const ceiling = CEILINGS[mode];
  if (exceedsLimit(file.size, ceiling.mb)) throw new ViewerError(limitMessage(ceiling.what, ceiling.mb));
  return mode === 'parquet' ? loadParquet(file, head, ctx) : loadSqlite(file, head, ctx);
}

function DataTable({ view }: { view: TableView }): ReactNode {
  const cap = useMemo(() => columnCap([view.columns, ...view.rows]), [view]);
  const columns = cap === null ? view.columns : view.columns.slice(0, cap);
  return (
    <>
      {cap !== null && <ViewerNotice tone="info" testId="data-columns-cut">{`表格过宽，仅显示前 ${cap} 列。`}</ViewerNotice>}
      <div className="data-table-scroll">
        <table className="xlsx-table">
          <thead>
            <tr>
              {columns.map((name, c) =>
                view.generated?.[c] ? (
                  <th key={c} className="data-generated" title={GENERATED_HINT}>
                    {name}
                    <span className="data-generated-mark">{GENERATED_MARK}</span>
                  </th>
                ) : (
                  <th key={c}>{name}</th>
                ),
              )}
            </tr>
          </thead>
          <tbody>
            {view.rows.map((row, r) => (
              <tr key={r}>
                {columns.map((_, c) => (
                  <td key={c}>{row[c]}</td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </>
  );
}

interface Shown {
  table: string;
  view: TableView;
  error: string | null;
  /** A switch is being read; the table shown stays until it arrives. */
  loading?: true;
}

export function DataViewer({ file, onBroken }: ViewerProps): ReactNode {
  // Until the load has read the file's first bytes, the name says which format to expect.
  const guessed: DataMode = useMemo(() => dataMode(file.name), [file]);
  const [zoom, setZoom] = useState(1);
  // A table switch; null shows the load's first table.
  const [shown, setShown] = useState<{ file: File; value: Shown } | null>(null);
  const switching = useRef(0);

  const state = useViewerLoad(file, loadData, {
    failure: DATA_UNREADABLE,
    onBroken,
    ceiling: CEILINGS[guessed],
    tag: '[DataViewer]',
  });

  const loaded = state.status === 'ready' ? state.value : null;
  const mode = loaded?.mode ?? guessed;
  const initial: Shown | null = loaded ? { table: loaded.tables[0] ?? '', view: loaded.first ?? EMPTY, error: null } : null;
  const current = shown && shown.file === file ? shown.value : initial;

  const choose = useCallback(
    async (table: string) => {
      const preview = loaded?.preview;
      if (!preview || !current || table === current.table) return;
      const mine = ++switching.current;
      setShown({ file, value: { ...current, loading: true } });
      try {
        const view = await preview(table);
        if (switching.current === mine) setShown({ file, value: { table, view, error: null } });
      } catch (error) {
        if (switching.current !== mine || isAbort(error)) return;
        console.error('[DataViewer]', error);
        setShown({ file, value: { table: current.table, view: EMPTY, error: TABLE_UNREADABLE } });
      }
    },
    [loaded, current, file],
  );

  if (state.status === 'failed') return <ViewerFailure message={state.message} />;

  const tables = loaded?.tables ?? [];
  const view = current?.view ?? EMPTY;
  return (
    <div className="data-viewer viewer-column" data-testid="data-viewer">
      <div className="data-tabs">
        <button type="button" className="active" disabled>
          {mode === 'parquet' ? 'Parquet' : 'SQLite'}
        </button>
      </div>
      {mode === 'sqlite' && tables.length > 0 && (
        <div className="sql-tables">
          {tables.map((name, k) => {
            const active = name === current?.table;
            return (
              <button key={k} type="button" className={active ? 'active' : undefined} aria-pressed={active} onClick={() => void choose(name)}>
                {name}
              </button>
            );
          })}
        </div>
      )}
      <p className="viewer-meta">{summaryText(mode, tables.length, view.columns.length)}</p>
      {(state.status === 'loading' || current?.loading) && <ViewerLoading text={state.status === 'loading' ? '加载中…' : TABLE_LOADING} />}
      {current?.error && <p role="alert">{current.error}</p>}
      {view.columns.length > 0 && (
        <DocZoomStage scale={zoom} setScale={setZoom} contentKey={file}>
          <DataTable view={view} />
        </DocZoomStage>
      )}
    </div>
  );
}

export default DataViewer;
