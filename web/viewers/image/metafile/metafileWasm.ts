// The metafile converter (converter/metafile, built by converter/build-wasm): WMF, EMF and
// EMF+ pictures to one SVG document, loaded from the page's own assets when a metafile
// needs it.
import { compileWasmOnce } from '../../common/wasmConverter';
import { decodeCodePageChar } from '../../doc/msdocWasm';

/** The converted picture: its size in CSS pixels and the SVG (not yet sanitised). */
export interface MetafileConverted {
  width: number;
  height: number;
  svg: string;
  /** A damaged record or the converter's budget ended the drawing early. */
  truncated: boolean;
}

/** A file the converter refused (not a metafile, nothing drawn, damaged header). */
export class MetafileError extends Error {
  override name = 'MetafileError';
}

interface MetafileExports {
  memory: WebAssembly.Memory;
  _initialize?: () => void;
  metafile_alloc(size: number): number;
  metafile_convert(ptr: number, size: number): number;
  metafile_html(): number;
  metafile_html_len(): number;
  metafile_css(): number;
  metafile_css_len(): number;
  metafile_error(): number;
  metafile_error_len(): number;
  metafile_free_result(): void;
}

export function metafileModuleUrl(): string {
  // Relative to the document, so the same page works on the host's scheme and on loopback.
  return new URL('wasm/metafile.wasm', document.baseURI).href;
}

export function loadMetafileModule(url: string = metafileModuleUrl()): Promise<WebAssembly.Module> {
  return compileWasmOnce(url);
}

const IMPORTS: WebAssembly.Imports = {
  // 8-bit text in the code page of its font, decoded by the browser as for Word files.
  env: { emscripten_notify_memory_growth: () => {}, velarix_decode_char: decodeCodePageChar },
  wasi_snapshot_preview1: {
    proc_exit: (code: number) => {
      throw new MetafileError(`converter aborted (${code})`);
    },
  },
};

const utf8 = new TextDecoder('utf-8');

/** The module's text result: "width height", a form feed, then the SVG document. */
export function splitMetafileResult(html: string): { width: number; height: number; svg: string } {
  const cut = html.indexOf('\f');
  const [w, h] = (cut < 0 ? '' : html.slice(0, cut)).split(' ').map(Number);
  const ok = (v: number | undefined): v is number => typeof v === 'number' && Number.isFinite(v) && v > 0;
  return { width: ok(w) ? w : 0, height: ok(h) ? h : 0, svg: cut < 0 ? html : html.slice(cut + 1) };
}

/** Converts one file synchronously (in the converter's worker), in a fresh instance. */
export function convertMetafileBytes(module: WebAssembly.Module, bytes: Uint8Array): MetafileConverted {
  const instance = new WebAssembly.Instance(module, IMPORTS);
  const api = instance.exports as unknown as MetafileExports;
  api._initialize?.();
  const ptr = api.metafile_alloc(bytes.length);
  if (ptr === 0) throw new MetafileError('out of memory');
  new Uint8Array(api.memory.buffer, ptr, bytes.length).set(bytes);
  const status = api.metafile_convert(ptr, bytes.length);
  // Views are taken after each call (memory growth detaches earlier ones); pointers come back signed.
  const text = (at: number, length: number) => utf8.decode(new Uint8Array(api.memory.buffer, at >>> 0, length >>> 0));
  try {
    if (status !== 0) throw new MetafileError(text(api.metafile_error(), api.metafile_error_len()));
    const result = splitMetafileResult(text(api.metafile_html(), api.metafile_html_len()));
    return { ...result, truncated: text(api.metafile_css(), api.metafile_css_len()) === 'truncated' };
  } finally {
    api.metafile_free_result();
  }
}
