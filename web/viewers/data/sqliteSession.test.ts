// @vitest-environment node
import initSqlJs from 'sql.js';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { sqliteService, type SqliteReply, type SqliteRequest } from './sqliteService';
import { SQLITE_OPEN_TIMED_OUT, SqliteSession, SqliteTimeout, openFailure, type SqliteWorker } from './sqliteSession';

afterEach(() => {
  vi.useRealTimers();
});

/** A worker whose far side is the real service in this thread; `stall` keeps it from answering. */
class FakeWorker implements SqliteWorker {
  static made: FakeWorker[] = [];
  onmessage: ((event: MessageEvent<SqliteReply>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = false;
  received: SqliteRequest[] = [];
  private readonly serve = sqliteService(() => initSqlJs());
  constructor(private readonly stall: (request: SqliteRequest) => boolean = () => false) {
    FakeWorker.made.push(this);
  }
  postMessage(request: SqliteRequest): void {
    this.received.push(request);
    if (this.stall(request)) return;
    void this.serve(request).then((reply) => {
      if (!this.terminated) this.onmessage?.({ data: reply } as MessageEvent<SqliteReply>);
    });
  }
  terminate(): void {
    this.terminated = true;
  }
}

async function databaseFile(sql: string): Promise<Blob> {
  const SQL = await initSqlJs();
  const db = new SQL.Database();
  db.exec(sql);
  const bytes = db.export();
  db.close();
  return new Blob([bytes as Uint8Array<ArrayBuffer>]);
}

const options = (stall?: (request: SqliteRequest) => boolean, deadlineMs = 200) => ({
  deadlineMs,
  module: async () => null,
  worker: () => new FakeWorker(stall),
});

describe('the SQLite worker session', () => {
  it('opens in a worker, previews tables there, and ends the worker when closed', async () => {
    FakeWorker.made = [];
    const file = await databaseFile("CREATE TABLE t1 (a); INSERT INTO t1 VALUES ('x'); CREATE TABLE t2 (b); INSERT INTO t2 VALUES (2);");
    const session = new SqliteSession(file, options());
    expect(await session.open()).toEqual(['t1', 't2']);
    expect(await session.preview('t2')).toEqual({ columns: ['b'], generated: [false], rows: [['2']] });
    await expect(session.preview('missing')).rejects.toThrow(/no such table/);
    session.close();
    expect(FakeWorker.made.map((w) => w.terminated)).toEqual([true]);
    await expect(session.preview('t1')).rejects.toMatchObject({ name: 'AbortError' });
  });

  it('ends a worker whose preview passes the deadline; the next table opens the file again in a fresh one', async () => {
    FakeWorker.made = [];
    const file = await databaseFile('CREATE TABLE slow (a); CREATE TABLE quick (b); INSERT INTO quick VALUES (1);');
    const session = new SqliteSession(file, options((request) => request.op === 'preview' && request.table === 'slow'));
    await session.open();
    await expect(session.preview('slow')).rejects.toBeInstanceOf(SqliteTimeout);
    expect(FakeWorker.made[0].terminated).toBe(true);
    expect(await session.preview('quick')).toEqual({ columns: ['b'], generated: [false], rows: [['1']] });
    expect(FakeWorker.made).toHaveLength(2);
    expect(FakeWorker.made[1].received.map((r) => r.op)).toEqual(['open', 'preview']);
    session.close();
  });

  it('an open past the deadline ends its worker and says so', async () => {
    FakeWorker.made = [];
    const session = new SqliteSession(await databaseFile('CREATE TABLE t (a);'), options(() => true, 50));
    const failed = await session.open().catch((error: unknown) => error);
    expect(failed).toBeInstanceOf(SqliteTimeout);
    expect(openFailure(failed)?.message).toBe(SQLITE_OPEN_TIMED_OUT);
    expect(FakeWorker.made[0].terminated).toBe(true);
  });

  it('hands the bytes to the worker instead of copying them', async () => {
    const posted = vi.fn();
    const worker: SqliteWorker = { onmessage: null, onerror: null, postMessage: posted, terminate: () => undefined };
    const session = new SqliteSession(new Blob([new Uint8Array(8)]), { module: async () => null, worker: () => worker });
    void session.open().catch(() => undefined);
    await vi.waitFor(() => expect(posted).toHaveBeenCalled());
    const [request, transfer] = posted.mock.calls[0] as [SqliteRequest & { bytes: ArrayBuffer }, Transferable[]];
    expect(transfer).toEqual([request.bytes]);
    session.close();
  });

  it('a file that is not a database fails in the worker with the engine message', async () => {
    const session = new SqliteSession(new Blob(['definitely not sqlite'.repeat(50)]), options());
    await expect(session.open()).rejects.toThrow(/not a database/);
    session.close();
  });
});
