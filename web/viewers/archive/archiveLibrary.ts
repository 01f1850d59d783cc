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

/** What this program uses of an open archive. */
export interface OpenArchive {
  /** The flat listing, in archive order. */
  list(): Promise<ListedEntry[]>;
  extract(path: string): Promise<File>;
  hasEncryptedData(): Promise<boolean | null>;
  close(): void;
}

// The reader's worker client: the flat listing it answers is used directly, since the
// library's own nested object is built by assigning path segments as keys, and a hostile
// name such as "__proto__/x" would then write into the page's object prototype.
interface ReaderInternals {
  client: { listFiles(): Promise<ListedEntry[]> };
}

interface LibraryReader {
  extractSingleFile(path: string): Promise<File>;
  hasEncryptedData(): Promise<boolean | null>;
  close(): Promise<void>;
}

type Listener = EventListenerOrEventListenerObject;

/**
 * The library's worker as its message client sees it. The client sends a proxy's
 * release from a finalizer, possibly after the worker was stopped, and waits on a
 * listener for an answer that never comes; once ended, this takes no listeners and
 * sends nothing, so a stopped worker is not kept alive by them.
 */
export class WorkerEndpoint {
  private ended = false;
  private listeners: { type: string; listener: Listener }[] = [];

  constructor(private readonly worker: Pick<Worker, 'addEventListener' | 'removeEventListener' | 'postMessage' | 'terminate'>) {}

  addEventListener(type: string, listener: Listener): void {
    if (this.ended) return;
    this.worker.addEventListener(type, listener);
    this.listeners.push({ type, listener });
  }

  removeEventListener(type: string, listener: Listener): void {
    this.worker.removeEventListener(type, listener);
    this.listeners = this.listeners.filter((l) => l.type !== type || l.listener !== listener);
  }

  postMessage(message: unknown, transfer: Transferable[] = []): void {
    if (!this.ended) this.worker.postMessage(message, transfer);
  }

  terminate(): void {
    if (this.ended) return;
    this.ended = true;
    this.worker.terminate();
    for (const { type, listener } of this.listeners) this.worker.removeEventListener(type, listener);
    this.listeners = [];
  }
}

/**
 * Opens an archive in a fresh library worker. The worker belongs to `scope` from
 * the start, so it ends with the viewer even if the library never answers.
 */
export async function openArchive(file: File, scope: ResourceScope, signal: AbortSignal): Promise<OpenArchive> {
  const { Archive } = await import('libarchive.js');
  const made: { worker?: WorkerEndpoint } = {};
  Archive.init({
    getWorker: () => {
      made.worker = new WorkerEndpoint(new Worker(new URL('./libarchive.worker.ts', import.meta.url), { type: 'module' }));
      // The library only posts, listens and terminates.
      return made.worker as unknown as Worker;
    },
  });
  // The library asks for its worker synchronously, inside this call.
  const opening = Archive.open(file);
  if (made.worker) scope.worker(made.worker);
  const reader = (await withTimeout(opening, signal)) as unknown as LibraryReader;
  scope.add(() => void reader.close());
  const internals = reader as unknown as ReaderInternals;
  return {
    list: () => withTimeout(internals.client.listFiles(), signal),
    extract: (path) => reader.extractSingleFile(path),
    hasEncryptedData: () => withTimeout(reader.hasEncryptedData(), signal),
    close: () => void reader.close(),
  };
}
