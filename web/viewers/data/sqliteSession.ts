// The page side of the SQLite worker: one worker per opened database, every call under a
// deadline. A call that passes it ends the worker (and whatever the engine was holding);
// the next table asked for starts a fresh worker on the same file.
import sqlWasmUrl from 'sql.js/dist/sql-wasm.wasm?url';
import { compileWasmOnce } from '../common/wasmConverter';
import { ViewerError } from '../common/viewerError';
import type { SqliteReply, SqliteRequest } from './sqliteService';
import type { TableView } from './sqlitePreview';

/** Longest one open or one table preview may take before its worker is ended. */
export const SQLITE_CALL_DEADLINE_MS = 30_000;
export const SQLITE_OPEN_TIMED_OUT = '数据库读取超时（文件可能过大或结构异常），已中止。';

/** What is used of a worker. */
export interface SqliteWorker {
  onmessage: ((event: MessageEvent<SqliteReply>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  postMessage(message: SqliteRequest, transfer?: Transferable[]): void;
  terminate(): void;
}

/** A call whose deadline passed; its worker has been ended. */
export class SqliteTimeout extends Error {
  override name = 'SqliteTimeout';
}

export interface SqliteSessionOptions {
  deadlineMs?: number;
  worker?: () => SqliteWorker;
  /** The compiled engine module handed to each worker (null: the worker finds its own). */
  module?: () => Promise<WebAssembly.Module | null>;
}

const defaultWorker = (): SqliteWorker => new Worker(new URL('./sqlite.worker.ts', import.meta.url), { type: 'module' }) as unknown as SqliteWorker;

type WithoutId<T> = T extends unknown ? Omit<T, 'id'> : never;

interface Waiting {
  resolve(reply: SqliteReply): void;
  reject(error: unknown): void;
  timer: ReturnType<typeof setTimeout>;
}

export class SqliteSession {
  private worker: SqliteWorker | null = null;
  private ended = false;
  private next = 0;
  private readonly waiting = new Map<number, Waiting>();
  private readonly deadlineMs: number;
  private readonly makeWorker: () => SqliteWorker;
  private readonly module: () => Promise<WebAssembly.Module | null>;

  constructor(
    private readonly file: Blob,
    options: SqliteSessionOptions = {},
  ) {
    this.deadlineMs = options.deadlineMs ?? SQLITE_CALL_DEADLINE_MS;
    this.makeWorker = options.worker ?? defaultWorker;
    this.module = options.module ?? (() => compileWasmOnce(sqlWasmUrl));
  }

  /** Opens the database in a fresh worker; the table names. */
  async open(): Promise<string[]> {
    this.stopWorker();
    const [module, bytes] = await Promise.all([this.module(), this.file.arrayBuffer()]);
    if (this.ended) throw new DOMException('closed', 'AbortError');
    this.worker = this.startWorker();
    return (await this.call({ op: 'open', bytes, module }, [bytes])) as string[];
  }

  /** At most 200 rows of one table; after a deadline the database is opened again first. */
  async preview(table: string): Promise<TableView> {
    if (!this.worker) await this.open();
    return (await this.call({ op: 'preview', table })) as TableView;
  }

  /** Ends the worker and every call still waiting. */
  close(): void {
    this.ended = true;
    this.stopWorker();
  }

  private startWorker(): SqliteWorker {
    const worker = this.makeWorker();
    worker.onmessage = (event) => {
      const reply = event.data;
      const waiter = this.waiting.get(reply.id);
      if (!waiter) return;
      this.waiting.delete(reply.id);
      clearTimeout(waiter.timer);
      waiter.resolve(reply);
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      this.fail(new Error(event.message || 'SQLite worker failed'));
    };
    return worker;
  }

  private call(request: WithoutId<SqliteRequest>, transfer: Transferable[] = []): Promise<string[] | TableView> {
    const worker = this.worker;
    if (!worker || this.ended) return Promise.reject(new DOMException('closed', 'AbortError'));
    const id = ++this.next;
    return new Promise<SqliteReply>((resolve, reject) => {
      const timer = setTimeout(() => this.fail(new SqliteTimeout(`no answer in ${this.deadlineMs} ms`)), this.deadlineMs);
      this.waiting.set(id, { resolve, reject, timer });
      worker.postMessage({ ...request, id } as SqliteRequest, transfer);
    }).then((reply) => {
      if (!reply.ok) throw new Error(reply.error);
      return reply.value;
    });
  }

  /** Ends the worker, failing every call it had. */
  private fail(error: unknown): void {
    const pending = [...this.waiting.values()];
    this.waiting.clear();
    for (const waiter of pending) clearTimeout(waiter.timer);
    this.stopWorker();
    for (const waiter of pending) waiter.reject(error);
  }

  private stopWorker(): void {
    this.worker?.terminate();
    this.worker = null;
    for (const waiter of this.waiting.values()) {
      clearTimeout(waiter.timer);
      waiter.reject(new DOMException('closed', 'AbortError'));
    }
    this.waiting.clear();
  }
}

/** The text a failed open shows, when it is not the viewer's plain failure. */
export function openFailure(error: unknown): ViewerError | null {
  return error instanceof SqliteTimeout ? new ViewerError(SQLITE_OPEN_TIMED_OUT) : null;
}
