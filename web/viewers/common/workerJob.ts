import { ViewerError } from './viewerError';

/** What a job worker posts back: its answer, or the reason it gave up. */
export type WorkerReply<T> = { ok: true; value: T } | { ok: false; error: string; userMessage?: string };
/** A partial result a job worker may post before its answer. */
export type WorkerProgress<P> = { progress: P };

/** The rejection of a job whose time limit passed (when no `timeoutMessage` was given). */
export class WorkerJobTimeout extends Error {
  override name = 'WorkerJobTimeout';
}

export interface WorkerJobOptions {
  signal?: AbortSignal;
  /** Ends the worker and rejects after this long; none when absent. */
  timeoutMs?: number;
  /** The text a time-out rejects with (a `ViewerError`, so the viewer shows it). */
  timeoutMessage?: string;
  transfer?: Transferable[];
  /** The text a worker error event without a message rejects with. */
  failureMessage?: string;
}

export interface WorkerJobProgressOptions<P> extends WorkerJobOptions {
  /** Called with each partial result the worker posts before its answer. */
  onProgress?: (progress: P) => void;
}

/**
 * Runs one request in a fresh worker and ends the worker whatever happens:
 * answer, failure, time-out or abort. A worker that answers with
 * `userMessage` rejects with a `ViewerError` carrying it.
 */
export function runWorkerJob<Req, Res, P = never>(
  makeWorker: () => Worker,
  request: Req,
  { signal, timeoutMs, timeoutMessage, transfer = [], failureMessage = 'worker failed', onProgress }: WorkerJobProgressOptions<P> = {},
): Promise<Res> {
  return new Promise<Res>((resolve, reject) => {
    if (signal?.aborted) {
      reject(new DOMException('superseded', 'AbortError'));
      return;
    }
    const worker = makeWorker();
    let timer: ReturnType<typeof setTimeout> | undefined;
    let settled = false;
    // Runs once; whatever arrives afterwards (a late answer, an error) is ignored.
    const finish = () => {
      if (settled) return false;
      settled = true;
      clearTimeout(timer);
      signal?.removeEventListener('abort', onAbort);
      worker.terminate();
      return true;
    };
    const onAbort = () => {
      if (!finish()) return;
      reject(new DOMException('superseded', 'AbortError'));
    };
    signal?.addEventListener('abort', onAbort, { once: true });
    if (timeoutMs !== undefined) {
      timer = setTimeout(() => {
        if (!finish()) return;
        reject(timeoutMessage ? new ViewerError(timeoutMessage) : new WorkerJobTimeout(`worker timed out after ${timeoutMs} ms`));
      }, timeoutMs);
    }
    worker.onmessage = (event: MessageEvent<WorkerReply<Res> | WorkerProgress<P>>) => {
      if (settled) return;
      const reply = event.data;
      if ('progress' in reply) {
        try {
          onProgress?.(reply.progress);
        } catch (error) {
          if (finish()) reject(error instanceof Error ? error : new Error(String(error)));
        }
        return;
      }
      finish();
      if (reply.ok) resolve(reply.value);
      else reject(reply.userMessage ? new ViewerError(reply.userMessage) : new Error(reply.error));
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      if (!finish()) return;
      reject(new Error(event.message || failureMessage));
    };
    worker.postMessage(request, transfer);
  });
}

/**
 * Worker side: answers each request with `handle`'s result or its failure. `handle` may post
 * partial results first with `progress`.
 */
export function serveWorkerJob<Req, Res, P = never>(
  handle: (
    request: Req,
    progress: (value: P, transfer?: Transferable[]) => void,
  ) => Promise<{ value: Res; transfer?: Transferable[] }> | { value: Res; transfer?: Transferable[] },
): void {
  const scope = globalThis as unknown as {
    onmessage: ((event: MessageEvent<Req>) => void) | null;
    postMessage(message: unknown, transfer?: Transferable[]): void;
  };
  scope.onmessage = (event) => {
    Promise.resolve()
      .then(() =>
        handle(event.data, (value, transfer) => scope.postMessage({ progress: value } satisfies WorkerProgress<P>, transfer ?? [])),
      )
      .then(
        ({ value, transfer }) => scope.postMessage({ ok: true, value } satisfies WorkerReply<Res>, transfer ?? []),
        (error: unknown) => {
          const reply: WorkerReply<Res> = {
            ok: false,
            error: error instanceof Error ? error.message : String(error),
            userMessage: error instanceof ViewerError ? error.message : undefined,
          };
          scope.postMessage(reply);
        },
      );
  };
}
