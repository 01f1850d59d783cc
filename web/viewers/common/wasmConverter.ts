// Our own converters compiled to WebAssembly: the module is fetched and compiled
// once per page, and each conversion runs in a worker of its own with a deadline,
// so a hostile file can neither freeze the interface nor keep a worker busy.
import { runWorkerJob, serveWorkerJob, type WorkerJobOptions } from './workerJob';

async function compileFrom(url: string): Promise<WebAssembly.Module> {
  if (typeof WebAssembly.compileStreaming === 'function') {
    try {
      return await WebAssembly.compileStreaming(fetch(url));
    } catch {
      // A server without the wasm content type; compile from the bytes instead.
    }
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

const compiled = new Map<string, Promise<WebAssembly.Module>>();

/** The module at `url`, compiled once per page; a failed fetch or compile is retried next time. */
export function compileWasmOnce(url: string): Promise<WebAssembly.Module> {
  let module = compiled.get(url);
  if (!module) {
    module = compileFrom(url);
    compiled.set(url, module);
    module.catch(() => compiled.delete(url));
  }
  return module;
}

/** What the page posts to a converter worker. */
export interface WasmJob<Req> {
  module: WebAssembly.Module;
  request: Req;
}

/** One conversion in a fresh worker; the worker ends with the answer, the deadline or an abort. */
export function runWasmJob<Req, Res>(
  makeWorker: () => Worker,
  module: WebAssembly.Module,
  request: Req,
  options: WorkerJobOptions,
): Promise<Res> {
  return runWorkerJob<WasmJob<Req>, Res>(makeWorker, { module, request }, options);
}

/** Worker side: converts each request with the module the page sent along. */
export function serveWasmJob<Req, Res>(
  convert: (module: WebAssembly.Module, request: Req) => { value: Res; transfer?: Transferable[] },
): void {
  serveWorkerJob<WasmJob<Req>, Res>(({ module, request }) => convert(module, request));
}

export interface WasmConverter<Req, Res> {
  /** The compiled module (once per page). */
  module(): Promise<WebAssembly.Module>;
  /** Converts in a worker; rejects on the deadline or when `signal` aborts. */
  convert(module: WebAssembly.Module, request: Req, options?: WorkerJobOptions): Promise<Res>;
}

/**
 * A converter: where its module lives, the worker that runs it, and its deadline.
 * Each converter module adds one of these and one worker file calling `serveWasmJob`.
 */
export function wasmConverter<Req, Res>(source: {
  url: () => string;
  worker: () => Worker;
  deadlineMs: number;
}): WasmConverter<Req, Res> {
  return {
    module: () => compileWasmOnce(source.url()),
    convert: (module, request, options = {}) =>
      runWasmJob<Req, Res>(source.worker, module, request, { timeoutMs: source.deadlineMs, ...options }),
  };
}
