import { useCallback, useMemo, useState, type ReactNode } from 'react';
import { DocZoomStage, PARSE_LIMITS_MB, ViewerFailure, ViewerLoading, ViewerNotice, type ViewerProps } from '../../shell/kit';
import { useViewerLoad, type LoadContext } from '../common/useViewerLoad';
import { columnCap } from '../common/SpreadsheetTable';
import {
  DATA_UNREADABLE,
  PARQUET_LABEL,
  PARQUET_PREVIEW_ROWS,
  SQLITE_LABEL,
  TABLE_UNREADABLE,
  cellText,
  dataMode,
  summaryText,
  type DataMode,
} from './dataModel';
import './data.css';

/** One table as cell texts. */
interface TableView {
  columns: string[];
  rows: string[][];
}

interface LoadedData {
  tables: string[];
  first: TableView | null;
  /** Another table of the open database (closed with the load's scope); absent for Parquet. */
  preview: ((table: string) => TableView) | null;
}

const EMPTY: TableView = { columns: [], rows: [] };

function asTexts(columns: string[], rows: unknown[][]): TableView {
  return { columns, rows: rows.map((row) => columns.map((_, c) => cellText(row[c]))) };
}

async function loadParquet(file: File, ctx: LoadContext): Promise<LoadedData> {
  const { readParquet } = await import('./readParquet');
  ctx.check();
  const byColumn = await readParquet(file, { rows: PARQUET_PREVIEW_ROWS });
  ctx.check();
  const columns = Array.from(byColumn.keys());
  const lists = Array.from(byColumn.values());
  const count = Math.min(PARQUET_PREVIEW_ROWS, lists.reduce((n, list) => Math.max(n, list.length), 0));
  const rows = Array.from({ length: count }, (_, r) => lists.map((list) => (r < list.length ? list[r] : null)));
  return { tables: [], first: asTexts(columns, rows), preview: null };
}

async function loadSqlite(file: File, ctx: LoadContext): Promise<LoadedData> {
  const { loadSqlEngine, listTables, previewTable } = await import('./sqliteEngine');
  const SQL = await loadSqlEngine();
  ctx.check();
  const bytes = new Uint8Array(await file.arrayBuffer());
  ctx.check();
  // sql.js copies the bytes into its own memory: the file itself is never written.
  const db = new SQL.Database(bytes);
  ctx.scope.add(() => db.close());
  ctx.check();
  const tables = listTables(db);
  const preview = (table: string): TableView => {
    const result = previewTable(db, table);
    return asTexts(result.columns, result.rows);
  };
  return { tables, first: tables.length > 0 ? preview(tables[0]) : null, preview };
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
              {columns.map((name, c) => (
                <th key={c}>{name}</th>
              ))}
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
}

export function DataViewer({ file, onBroken }: ViewerProps): ReactNode {
  const mode: DataMode = useMemo(() => dataMode(file.name), [file]);
  const [zoom, setZoom] = useState(1);
  // A table switch; null shows the load's first table.
  const [shown, setShown] = useState<{ file: File; value: Shown } | null>(null);

  const state = useViewerLoad(file, mode === 'parquet' ? loadParquet : loadSqlite, {
    failure: DATA_UNREADABLE,
    onBroken,
    ceiling: mode === 'parquet' ? { mb: PARSE_LIMITS_MB.parquet, what: PARQUET_LABEL } : { mb: PARSE_LIMITS_MB.sqlite, what: SQLITE_LABEL },
    tag: '[DataViewer]',
  });

  const loaded = state.status === 'ready' ? state.value : null;
  const initial: Shown | null = loaded ? { table: loaded.tables[0] ?? '', view: loaded.first ?? EMPTY, error: null } : null;
  const current = shown && shown.file === file ? shown.value : initial;

  const choose = useCallback(
    (table: string) => {
      const preview = loaded?.preview;
      if (!preview || !current || table === current.table) return;
      try {
        setShown({ file, value: { table, view: preview(table), error: null } });
      } catch (error) {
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
              <button key={k} type="button" className={active ? 'active' : undefined} aria-pressed={active} onClick={() => choose(name)}>
                {name}
              </button>
            );
          })}
        </div>
      )}
      <p className="viewer-meta">{summaryText(mode, tables.length, view.columns.length)}</p>
      {state.status === 'loading' && <ViewerLoading text="加载中…" />}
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
