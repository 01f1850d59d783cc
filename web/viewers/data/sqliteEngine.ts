// SQLite through sql.js, its WebAssembly module from the page's own assets.
import initSqlJs, { type Database, type SqlJsStatic } from 'sql.js';
import sqlWasmUrl from 'sql.js/dist/sql-wasm.wasm?url';
import { TABLE_LIST_SQL, previewSql } from './dataModel';

let engine: Promise<SqlJsStatic> | null = null;

export function loadSqlEngine(): Promise<SqlJsStatic> {
  if (!engine) {
    engine = initSqlJs({ locateFile: () => sqlWasmUrl });
    // A failed start (say, a missing asset) may be retried by the next file.
    engine.catch(() => {
      engine = null;
    });
  }
  return engine;
}

export interface TableRows {
  columns: string[];
  rows: unknown[][];
}

interface BigIntGet {
  get(params: null, config: { useBigInt: boolean }): unknown[];
}

/**
 * Runs one statement and returns its rows. Integers come as big integers so that
 * values beyond 2^53 keep every digit. Like `exec`, a statement without rows yields
 * no columns either.
 */
export function queryRows(db: Database, sql: string): TableRows {
  const stmt = db.prepare(sql);
  try {
    const rows: unknown[][] = [];
    while (stmt.step()) rows.push((stmt as unknown as BigIntGet).get(null, { useBigInt: true }));
    return { columns: rows.length > 0 ? stmt.getColumnNames() : [], rows };
  } finally {
    stmt.free();
  }
}

export function listTables(db: Database): string[] {
  return queryRows(db, TABLE_LIST_SQL).rows.map((row) => String(row[0]));
}

export function previewTable(db: Database, table: string): TableRows {
  return queryRows(db, previewSql(table));
}
