// The SQLite side of the data viewer, run in a worker of its own: one database per worker,
// opened from the file's bytes, asked for its tables and for one table at a time.
import type { Database, SqlJsStatic } from 'sql.js';
import { listTables, prepareEngine, previewTable, type TableView } from './sqlitePreview';

export type SqliteRequest =
  | { id: number; op: 'open'; bytes: ArrayBuffer; module: WebAssembly.Module | null }
  | { id: number; op: 'preview'; table: string };

export type SqliteReply = { id: number; ok: true; value: string[] | TableView } | { id: number; ok: false; error: string };

/** Starts the engine from a compiled module (null: the engine finds its own). */
export type EngineStart = (module: WebAssembly.Module | null) => Promise<SqlJsStatic>;

/** Answers requests in order; the database lives as long as the service. */
export function sqliteService(start: EngineStart): (request: SqliteRequest) => Promise<SqliteReply> {
  let db: Database | null = null;
  return async (request) => {
    try {
      if (request.op === 'open') {
        const SQL = await start(request.module);
        db?.close();
        // The engine copies the bytes into its own memory: the file itself is never written.
        db = new SQL.Database(new Uint8Array(request.bytes));
        prepareEngine(db);
        return { id: request.id, ok: true, value: listTables(db) };
      }
      if (!db) throw new Error('no database open');
      return { id: request.id, ok: true, value: previewTable(db, request.table) };
    } catch (error) {
      return { id: request.id, ok: false, error: error instanceof Error ? error.message : String(error) };
    }
  };
}
