// The Word 97-2003 converter (converter/msdoc, built by converter/build-wasm), loaded
// from the page's own assets the first time a document needs it.

/** What the render step hands to the mount step. */
export interface MsdocRendered {
  html: string;
  css: string;
}

/** A document the converter refused (not Word, encrypted, damaged). */
export class MsdocError extends Error {
  override name = 'MsdocError';
}

interface MsdocExports {
  memory: WebAssembly.Memory;
  _initialize?: () => void;
  msdoc_alloc(size: number): number;
  msdoc_convert(ptr: number, size: number): number;
  msdoc_html(): number;
  msdoc_html_len(): number;
  msdoc_css(): number;
  msdoc_css_len(): number;
  msdoc_error(): number;
  msdoc_error_len(): number;
  msdoc_free_result(): void;
}

export function msdocModuleUrl(): string {
  // Relative to the document, so the same page works on the host's scheme and on loopback.
  return new URL('wasm/msdoc.wasm', document.baseURI).href;
}

async function compileFrom(url: string): Promise<WebAssembly.Module> {
  if (typeof WebAssembly.compileStreaming === 'function') {
    try {
      return await WebAssembly.compileStreaming(fetch(url));
    } catch {
      // A server without the wasm content type; compile from the bytes instead.
    }
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`msdoc.wasm: HTTP ${response.status}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

let compiled: Promise<WebAssembly.Module> | null = null;

/** The compiled module, fetched once per page; a failed fetch is retried next time. */
export function loadMsdocModule(url: string = msdocModuleUrl()): Promise<WebAssembly.Module> {
  if (!compiled) {
    compiled = compileFrom(url);
    compiled.catch(() => {
      compiled = null;
    });
  }
  return compiled;
}

const IMPORTS: WebAssembly.Imports = {
  env: { emscripten_notify_memory_growth: () => {} },
  wasi_snapshot_preview1: {
    proc_exit: (code: number) => {
      throw new MsdocError(`converter aborted (${code})`);
    },
  },
};

const utf8 = new TextDecoder('utf-8');

/**
 * Parses and renders one whole file, synchronously. Each call gets a fresh instance,
 * so the memory of a large document is given back and a trap cannot leave state behind.
 */
export function convertDoc(module: WebAssembly.Module, bytes: Uint8Array): MsdocRendered {
  const instance = new WebAssembly.Instance(module, IMPORTS);
  const api = instance.exports as unknown as MsdocExports;
  api._initialize?.();
  const ptr = api.msdoc_alloc(bytes.length);
  if (ptr === 0) throw new MsdocError('out of memory');
  // Views are taken after each call: memory growth detaches earlier ones.
  new Uint8Array(api.memory.buffer, ptr, bytes.length).set(bytes);
  const status = api.msdoc_convert(ptr, bytes.length);
  const text = (at: number, length: number) => utf8.decode(new Uint8Array(api.memory.buffer, at, length));
  try {
    if (status !== 0) throw new MsdocError(text(api.msdoc_error(), api.msdoc_error_len()));
    return { html: text(api.msdoc_html(), api.msdoc_html_len()), css: text(api.msdoc_css(), api.msdoc_css_len()) };
  } finally {
    api.msdoc_free_result();
  }
}
