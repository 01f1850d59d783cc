// HEIC/HEIF through heic2any, which converts to JPEG in a worker it keeps for
// reuse. Its worker can wedge on a bad file; one hung or failed conversion
// drops that worker, loads the converter afresh and tries once more.

export const HEIC_DECODE_TIMEOUT_MS = 20_000;
/** The rejection of a conversion that ran past its time. */
export const HEIC_DECODE_TIMEOUT = 'HEIC_DECODE_TIMEOUT';
export const HEIC_LOAD_FAILED = 'heic2any 加载失败';

export type Heic2Any = (options: { blob: Blob; toType: string }) => Promise<Blob | Blob[]>;

/** The page-side parts of the converter: its script and the worker it leaves in a global. */
export interface HeicRuntime {
  /**
   * Evaluates the converter's script and returns the function it defines.
   * With `cacheBust`, the script is fetched afresh under that query value.
   */
  load(cacheBust?: string): Promise<Heic2Any>;
  /** Ends the converter's worker and forgets it. */
  dropWorker(): void;
  now(): number;
}

export type HeicDecoder = (blob: Blob) => Promise<Blob>;

function withTimeout<T>(work: Promise<T>, ms: number): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(HEIC_DECODE_TIMEOUT)), ms);
  });
  // Whichever settles first wins; the loser is ignored.
  return Promise.race([work, timeout]).finally(() => clearTimeout(timer));
}

/**
 * A decoder sharing one loaded converter for the life of the page. A failed
 * load is not remembered, so the next file tries again.
 */
export function createHeicDecoder(runtime: HeicRuntime, timeoutMs = HEIC_DECODE_TIMEOUT_MS): HeicDecoder {
  let loading: Promise<Heic2Any> | null = null;

  const converter = (): Promise<Heic2Any> => {
    if (!loading) {
      loading = runtime.load().catch((error: unknown) => {
        loading = null;
        throw error;
      });
    }
    return loading;
  };

  const attempt = async (convert: Heic2Any, blob: Blob): Promise<Blob> => {
    // Called inside the race so that a converter that throws at once counts as a failed attempt.
    const result = await withTimeout(Promise.resolve().then(() => convert({ blob, toType: 'image/jpeg' })), timeoutMs);
    const picture = Array.isArray(result) ? result[0] : result;
    if (!(picture instanceof Blob)) throw new Error('heic2any returned no picture');
    return picture;
  };

  return async (blob) => {
    let convert = await converter();
    try {
      return await attempt(convert, blob);
    } catch (first) {
      console.warn('[ImageViewer] HEIC 转换失败，重新加载转换器后重试', first);
      try {
        runtime.dropWorker();
      } catch {
        // A worker that is already gone is fine.
      }
      try {
        const fresh = runtime.load(String(runtime.now()));
        loading = fresh;
        convert = await fresh;
      } catch {
        // Retry with what there is; its failure is the one reported.
        loading = null;
      }
      return attempt(convert, blob);
    }
  };
}

/** `url` with the self-heal query parameter added. */
export function selfHealUrl(url: string, value: string): string {
  return `${url}${url.includes('?') ? '&' : '?'}heicSelfHeal=${encodeURIComponent(value)}`;
}

const watchedScripts = new Map<HTMLScriptElement, string[]>();
let unwatchedCreate: typeof URL.createObjectURL | null = null;

function createWatched(object: Blob | MediaSource): string {
  const url = (unwatchedCreate ?? URL.createObjectURL).call(URL, object);
  const script = document.currentScript;
  if (script instanceof HTMLScriptElement) watchedScripts.get(script)?.push(url);
  return url;
}

/**
 * Collects the object URLs that `script`'s own code makes while it runs, until
 * `stop`: heic2any makes one for its worker's source when its script runs and
 * never revokes it, so each fresh load of the converter would leave one more.
 */
export function objectUrlsMadeBy(script: HTMLScriptElement): { urls: string[]; stop(): void } {
  const urls: string[] = [];
  watchedScripts.set(script, urls);
  if (!unwatchedCreate) {
    unwatchedCreate = URL.createObjectURL;
    URL.createObjectURL = createWatched;
  }
  return {
    urls,
    stop() {
      watchedScripts.delete(script);
      if (watchedScripts.size > 0 || !unwatchedCreate) return;
      // Put back only if no one wrapped it since.
      if (URL.createObjectURL === createWatched) URL.createObjectURL = unwatchedCreate;
      unwatchedCreate = null;
    },
  };
}

type MessageListenerArg = Parameters<Worker['addEventListener']>[1];

/**
 * heic2any posts each conversion to its worker with an id and adds a message
 * listener for that id's answer that it never removes, so a long-lived worker
 * gathers one per conversion. Each such listener here is taken off once its
 * answer has come.
 */
export function dropAnsweredListeners(worker: Pick<Worker, 'postMessage' | 'addEventListener' | 'removeEventListener'>): void {
  let posted: unknown;
  const post = worker.postMessage.bind(worker) as (message: unknown, ...rest: unknown[]) => void;
  const add = worker.addEventListener.bind(worker) as (type: string, listener: MessageListenerArg, options?: unknown) => void;
  worker.postMessage = ((message: unknown, ...rest: unknown[]) => {
    posted = (message as { id?: unknown } | null)?.id;
    post(message, ...rest);
  }) as Worker['postMessage'];
  worker.addEventListener = ((type: string, listener: MessageListenerArg, options?: unknown) => {
    const id = posted;
    posted = undefined;
    if (type !== 'message' || typeof listener !== 'function' || id === undefined) {
      add(type, listener, options);
      return;
    }
    const once = function (this: unknown, event: MessageEvent) {
      if ((event.data as { id?: unknown } | null)?.id !== id) return;
      worker.removeEventListener('message', once as EventListener);
      listener.call(this as Worker, event);
    };
    add('message', once as EventListener, options);
  }) as Worker['addEventListener'];
}
