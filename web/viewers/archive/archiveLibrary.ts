import type { ResourceScope } from '../common/resourceScope';

/** Time limit of every archive library call and of the gzip fallback. */
export const ARCHIVE_TIMEOUT_MS = 60_000;
export const ARCHIVE_TIMEOUT = 'ARCHIVE_TIMEOUT';
export const ARCHIVE_ABORTED = 'ARCHIVE_ABORTED';

export class ArchiveCallError extends Error {
  constructor(readonly marker: typeof ARCHIVE_TIMEOUT | typeof ARCHIVE_ABORTED) {
    super(marker);
    this.name = 'ArchiveCallError';
  }
}

export function isTimeout(error: unknown): boolean {
  return error instanceof ArchiveCallError && error.marker === ARCHIVE_TIMEOUT;
}

/**
 * The call's result if it settles first; else a time-out after `ms`, or an abort
 * when the signal fires (or already has). The call itself is not stopped.
 */
export function withTimeout<T>(call: Promise<T>, signal: AbortSignal, ms: number = ARCHIVE_TIMEOUT_MS): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    if (signal.aborted) {
      call.catch(() => undefined);
      reject(new ArchiveCallError(ARCHIVE_ABORTED));
      return;
    }
    const done = () => {
      clearTimeout(timer);
      signal.removeEventListener('abort', onAbort);
    };
    const onAbort = () => {
      done();
      reject(new ArchiveCallError(ARCHIVE_ABORTED));
    };
    const timer = setTimeout(() => {
      done();
      reject(new ArchiveCallError(ARCHIVE_TIMEOUT));
    }, ms);
    signal.addEventListener('abort', onAbort, { once: true });
    call.then(
      (value) => {
        done();
        resolve(value);
      },
      (error: unknown) => {
        done();
        reject(error);
      },
    );
  });
}

/** One entry as the library's worker lists it. */
export interface ListedEntry {
  path: string;
  size: number;
  type: string;
}

/** One entry as the library's worker extracts it. */
interface ExtractedEntry {
  fileName: string;
  lastModified: number;
  fileData: ArrayBuffer;
}

/** What this program uses of an open archive. */
export interface OpenArchive {
  /** The flat listing, in archive order. */
  list(): Promise<ListedEntry[]>;
  extract(path: string): Promise<File>;
  hasEncryptedData(): Promise<boolean | null>;
  close(): void;
}

type MessageListener = (event: MessageEvent) => void;

/** What is used of the library's worker, and of a channel's page side. */
export interface MessageEndpoint {
  addEventListener(type: 'message', listener: MessageListener): void;
  removeEventListener(type: 'message', listener: MessageListener): void;
  postMessage(message: unknown, transfer: Transferable[]): void;
}

export interface WorkerLike extends MessageEndpoint {
  terminate(): void;
}

/** A request in the worker's message format (comlink's). */
interface WireRequest {
  id?: string;
  type?: string;
}

/** An answer or an argument in that format. */
interface WireValue {
  id?: string;
  type?: string;
  name?: string;
  value?: unknown;
}

function decode(answer: WireValue): unknown {
  if (answer.type === 'RAW') return answer.value;
  // An object the worker exposes answers as the page side of a channel of its own.
  if (answer.type === 'HANDLER' && answer.name === 'proxy') return answer.value;
  if (answer.type === 'HANDLER' && answer.name === 'throw') {
    const thrown = answer.value as { isError?: boolean; value?: { message?: string; name?: string } } | undefined;
    if (!thrown?.isError) throw thrown?.value;
    const error = new Error(thrown.value?.message ?? 'archive worker error');
    error.name = thrown.value?.name ?? 'Error';
    throw error;
  }
  throw new Error(`unexpected answer from the archive worker: ${String(answer.type)}`);
}

function isPort(value: unknown): value is MessagePort {
  return typeof value === 'object' && value !== null && 'postMessage' in value && 'close' in value;
}

interface Waiter {
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

/**
 * The page side of the library's worker, in the message format that worker speaks:
 * one reader constructed there and called by method name, and callbacks it calls on
 * channels of their own. The library's own page side is not used: it keeps each
 * callback's channel listening until the worker releases it, and sends releases of its
 * own from a finalizer and waits for their answers, neither of which a stopped worker
 * ever gives. Here stopping the worker closes every channel, removes every listener
 * and fails the calls still waiting, so nothing of an ended archive stays reachable.
 */
export class ArchiveWorkerClient {
  private ended = false;
  private next = 0;
  private readonly waiters = new Map<string, Waiter>();
  /** Callbacks not called yet: they fail when the worker is stopped. */
  private readonly callbacks = new Set<Waiter>();
  private readonly listening = new Map<MessageEndpoint, MessageListener>();
  private reader: MessagePort | null = null;

  constructor(private readonly worker: WorkerLike) {
    this.listen(worker, this.onAnswer);
  }

  /** Starts the worker's reader on `file`; settles once the archive is open. */
  async open(file: File): Promise<void> {
    const [ready, readyPort] = this.callback();
    const reader = await this.request(this.worker, 'CONSTRUCT', [], [this.port(readyPort)], [readyPort]);
    if (!isPort(reader)) throw new Error('the archive worker answered no reader');
    if (this.ended) {
      reader.close();
      throw new ArchiveCallError(ARCHIVE_ABORTED);
    }
    this.reader = reader;
    this.listen(reader, this.onAnswer);
    reader.start();
    await ready;
    // The reader answers at once and calls back when the archive is open.
    const [opened, openedPort] = this.callback();
    await this.call('open', [{ type: 'RAW', value: file }, this.port(openedPort)], [openedPort]);
    await opened;
  }

  /** Calls a method of the open reader with plain arguments. */
  call<T>(method: string, args: WireValue[] = [], transfer: Transferable[] = []): Promise<T> {
    if (!this.reader) return Promise.reject(this.ended ? new ArchiveCallError(ARCHIVE_ABORTED) : new Error('archive not open'));
    return this.request(this.reader, 'APPLY', [method], args, transfer) as Promise<T>;
  }

  terminate(): void {
    if (this.ended) return;
    this.ended = true;
    this.worker.terminate();
    for (const [endpoint, listener] of this.listening) {
      endpoint.removeEventListener('message', listener);
      if (endpoint !== this.worker) (endpoint as MessagePort).close();
    }
    this.listening.clear();
    this.reader = null;
    const stopped = new ArchiveCallError(ARCHIVE_ABORTED);
    for (const waiter of [...this.waiters.values(), ...this.callbacks]) waiter.reject(stopped);
    this.waiters.clear();
    this.callbacks.clear();
  }

  private port(port: MessagePort): WireValue {
    return { type: 'HANDLER', name: 'proxy', value: port };
  }

  private listen(endpoint: MessageEndpoint, listener: MessageListener): void {
    endpoint.addEventListener('message', listener);
    this.listening.set(endpoint, listener);
  }

  private request(endpoint: MessageEndpoint, type: string, path: string[], argumentList: WireValue[], transfer: Transferable[]): Promise<unknown> {
    if (this.ended) {
      for (const t of transfer) if (isPort(t)) t.close();
      return Promise.reject(new ArchiveCallError(ARCHIVE_ABORTED));
    }
    const id = `velarix-${++this.next}`;
    return new Promise((resolve, reject) => {
      this.waiters.set(id, { resolve, reject });
      endpoint.postMessage({ id, type, path, argumentList }, transfer);
    });
  }

  private readonly onAnswer = (event: MessageEvent): void => {
    const answer = event.data as WireValue | null;
    const waiter = answer?.id ? this.waiters.get(answer.id) : undefined;
    if (!answer?.id || !waiter) return;
    this.waiters.delete(answer.id);
    try {
      waiter.resolve(decode(answer));
    } catch (error) {
      waiter.reject(error);
    }
  };

  /**
   * A callback for the worker: settles when the worker calls it, fails when the
   * worker is stopped first; its channel closes when the worker releases it or stops.
   */
  private callback(): [Promise<void>, MessagePort] {
    const { port1, port2 } = new MessageChannel();
    let waiter!: Waiter;
    const called = new Promise<void>((resolve, reject) => {
      waiter = { resolve: () => resolve(), reject };
    });
    called.catch(() => undefined);
    this.callbacks.add(waiter);
    const onCall = (event: MessageEvent) => {
      const request = event.data as WireRequest | null;
      if (!request?.id) return;
      if (request.type === 'APPLY') {
        this.callbacks.delete(waiter);
        waiter.resolve(undefined);
      }
      port1.postMessage({ id: request.id, type: 'RAW', value: undefined });
      if (request.type === 'RELEASE') {
        port1.removeEventListener('message', onCall);
        port1.close();
        this.listening.delete(port1);
      }
    };
    this.listen(port1, onCall);
    port1.start();
    return [called, port2];
  }
}

function entryFile(entry: ExtractedEntry | undefined, path: string): File {
  if (!entry?.fileData) throw new Error(`no entry ${path}`);
  return new File([entry.fileData], entry.fileName, { type: 'application/octet-stream', lastModified: entry.lastModified / 1_000_000 });
}

function libraryWorker(): WorkerLike {
  return new Worker(new URL('./libarchive.worker.ts', import.meta.url), { type: 'module' });
}

/**
 * Opens an archive in a fresh library worker. The worker belongs to `scope` from
 * the start, so it ends with the viewer even if the library never answers.
 */
export async function openArchive(file: File, scope: ResourceScope, signal: AbortSignal, start: () => WorkerLike = libraryWorker): Promise<OpenArchive> {
  const client = scope.worker(new ArchiveWorkerClient(start()));
  await withTimeout(client.open(file), signal);
  // The flat listing is used directly: the library's own nested object is built by
  // assigning path segments as keys, and a hostile name such as "__proto__/x" would
  // then write into the page's object prototype.
  return {
    list: () => withTimeout(client.call<ListedEntry[]>('listFiles'), signal),
    extract: async (path) => entryFile(await client.call<ExtractedEntry | undefined>('extractSingleFile', [{ type: 'RAW', value: path }]), path),
    hasEncryptedData: () => withTimeout(client.call<boolean | null>('hasEncryptedData'), signal),
    close: () => client.terminate(),
  };
}
