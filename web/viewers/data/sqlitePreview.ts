// What the data viewer asks of an open SQLite database, bounded so that a small hostile
// file cannot make the engine or the page hold more than the preview shows: generated
// columns are never evaluated, every stored value comes back cut to what a cell shows,
// and the engine's own heap has a ceiling. Table and column names reach SQL only as
// quoted identifiers or bound values.
import type { Database } from 'sql.js';
import { CELL_BYTES_LIMIT, CELL_TEXT_LIMIT, SQLITE_PREVIEW_ROWS, TABLE_LIST_SQL, cellText, quoteIdentifier } from './dataModel';

/** Most bytes the engine itself may allocate for one database (its page cache, values, sorting). */
export const SQLITE_HEAP_LIMIT = 256 * 1024 * 1024;

/**
 * Settings for a database from outside: the heap ceiling (sql.js offers no way to
 * `sqlite3_limit`; this pragma bounds every allocation the engine makes), no functions
 * of the file's own schema run with trust, cells are checked as they are read, and
 * nothing is ever written.
 */
export const ENGINE_SETUP: readonly string[] = [
  `PRAGMA hard_heap_limit=${SQLITE_HEAP_LIMIT}`,
  'PRAGMA trusted_schema=OFF',
  'PRAGMA cell_size_check=ON',
  'PRAGMA query_only=ON',
];

export function prepareEngine(db: Database): void {
  for (const sql of ENGINE_SETUP) db.exec(sql);
}

export interface ColumnInfo {
  name: string;
  /** Computed from other columns (VIRTUAL or STORED): listed, never read. */
  generated: boolean;
}

/** One table as cell texts; a generated column's cells are empty. */
export interface TableView {
  columns: string[];
  generated: boolean[];
  rows: string[][];
}

interface Row {
  get(params: null, config: { useBigInt: boolean }): unknown[];
}

function rowsOf(db: Database, sql: string, params: (string | number)[] = []): unknown[][] {
  const stmt = db.prepare(sql);
  try {
    if (params.length > 0) stmt.bind(params);
    const rows: unknown[][] = [];
    // Integers as big integers, so that values beyond 2^53 keep every digit.
    while (stmt.step()) rows.push((stmt as unknown as Row).get(null, { useBigInt: true }));
    return rows;
  } finally {
    stmt.free();
  }
}

export function listTables(db: Database): string[] {
  return rowsOf(db, TABLE_LIST_SQL).map((row) => String(row[0]));
}

// table_xinfo's "hidden": 0 an ordinary column, 1 hidden in a virtual table, 2 and 3 generated.
const HIDDEN_COLUMN = 1;
const GENERATED = new Set([2, 3]);

/** The columns a `SELECT *` would show, in order, marked when generated. */
export function tableColumns(db: Database, table: string): ColumnInfo[] {
  return rowsOf(db, 'SELECT name, hidden FROM pragma_table_xinfo(?)', [table])
    .filter((row) => Number(row[1]) !== HIDDEN_COLUMN)
    .map((row) => ({ name: String(row[0]), generated: GENERATED.has(Number(row[1])) }));
}

/**
 * The preview query: each stored column cut to one character or byte more than a cell
 * shows (so the cell still knows it was cut), a generated one replaced by NULL so that its
 * expression never runs. A blob is measured before it is cut (its length needs no read of
 * its bytes), because the engine's substr turns an empty blob into NULL.
 */
export function previewSql(table: string, columns: readonly ColumnInfo[], limit = SQLITE_PREVIEW_ROWS): string {
  const list = columns.map(({ name, generated }) => {
    if (generated) return 'NULL';
    const q = quoteIdentifier(name);
    const bytes = CELL_BYTES_LIMIT + 1;
    return `CASE typeof(${q}) WHEN 'text' THEN substr(${q}, 1, ${CELL_TEXT_LIMIT + 1}) WHEN 'blob' THEN CASE WHEN length(${q}) > ${bytes} THEN substr(${q}, 1, ${bytes}) ELSE ${q} END ELSE ${q} END`;
  });
  return `SELECT ${list.length > 0 ? list.join(', ') : 'NULL'} FROM ${quoteIdentifier(table)} LIMIT ${limit}`;
}

/**
 * At most 200 rows of `table`. As with the query's result sets, a table without rows
 * yields no columns either, so no header is shown for it.
 */
export function previewTable(db: Database, table: string): TableView {
  const columns = tableColumns(db, table);
  const rows = rowsOf(db, previewSql(table, columns));
  if (rows.length === 0) return { columns: [], generated: [], rows: [] };
  return {
    columns: columns.map((c) => c.name),
    generated: columns.map((c) => c.generated),
    rows: rows.map((row) => columns.map((c, i) => (c.generated ? '' : cellText(row[i])))),
  };
}
