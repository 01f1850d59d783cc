// The PowerPoint 97-2003 converter (converter/msppt, built by converter/build-wasm), loaded
// from the page's own assets the first time a presentation needs it.
import { compileWasmOnce } from '../common/wasmConverter';

/** A picture the slides refer to by index. */
export interface PptPicture {
  mime: string;
  data: Uint8Array<ArrayBuffer>;
}

/** The parsed presentation: every slide's markup, the slide style sheet and the pictures. */
export interface PptConverted {
  /** Slide size in CSS pixels (96 per inch). */
  width: number;
  height: number;
  slides: string[];
  css: string;
  pictures: PptPicture[];
}

/** A presentation the converter refused (not PowerPoint, encrypted, damaged). */
export class MspptError extends Error {
  override name = 'MspptError';
}

interface MspptExports {
  memory: WebAssembly.Memory;
  _initialize?: () => void;
  msppt_alloc(size: number): number;
  msppt_convert(ptr: number, size: number): number;
  msppt_html(): number;
  msppt_html_len(): number;
  msppt_css(): number;
  msppt_css_len(): number;
  msppt_error(): number;
  msppt_error_len(): number;
  msppt_attachment_count(): number;
  msppt_attachment_name(index: number): number;
  msppt_attachment_name_len(index: number): number;
  msppt_attachment_data(index: number): number;
  msppt_attachment_data_len(index: number): number;
  msppt_free_result(): void;
}

export function mspptModuleUrl(): string {
  // Relative to the document, so the same page works on the host's scheme and on loopback.
  return new URL('wasm/msppt.wasm', document.baseURI).href;
}

/** The compiled module, fetched once per page; a failed fetch is retried next time. */
export function loadMspptModule(url: string = mspptModuleUrl()): Promise<WebAssembly.Module> {
  return compileWasmOnce(url);
}

const IMPORTS: WebAssembly.Imports = {
  env: { emscripten_notify_memory_growth: () => {} },
  wasi_snapshot_preview1: {
    proc_exit: (code: number) => {
      throw new MspptError(`converter aborted (${code})`);
    },
  },
};

const utf8 = new TextDecoder('utf-8');

/**
 * Splits the module's text result: the slide size, then one SVG a slide, each part after a
 * form feed (the converter never writes one inside its markup).
 */
export function splitConverted(html: string): { width: number; height: number; slides: string[] } {
  const parts = html.split('\f');
  const [w, h] = (parts[0] ?? '').split(' ').map(Number);
  const ok = (v: number | undefined): v is number => typeof v === 'number' && Number.isFinite(v) && v > 0;
  return { width: ok(w) ? w : 960, height: ok(h) ? h : 720, slides: parts.slice(1) };
}

/**
 * Parses and renders one whole file, synchronously (in the converter's worker, see
 * pptConverter.ts). Each call gets a fresh instance, so the memory of a large presentation
 * is given back and a trap cannot leave state behind.
 */
export function convertPpt(module: WebAssembly.Module, bytes: Uint8Array): PptConverted {
  const instance = new WebAssembly.Instance(module, IMPORTS);
  const api = instance.exports as unknown as MspptExports;
  api._initialize?.();
  const ptr = api.msppt_alloc(bytes.length);
  if (ptr === 0) throw new MspptError('out of memory');
  // Views are taken after each call: memory growth detaches earlier ones.
  new Uint8Array(api.memory.buffer, ptr, bytes.length).set(bytes);
  const status = api.msppt_convert(ptr, bytes.length);
  // Pointers and lengths come back as signed 32-bit numbers.
  const view = (at: number, length: number) => new Uint8Array(api.memory.buffer, at >>> 0, length >>> 0);
  const text = (at: number, length: number) => utf8.decode(view(at, length));
  try {
    if (status !== 0) throw new MspptError(text(api.msppt_error(), api.msppt_error_len()));
    const pictures: PptPicture[] = [];
    const count = api.msppt_attachment_count() >>> 0;
    for (let i = 0; i < count; i++) {
      const at = api.msppt_attachment_data(i);
      const length = api.msppt_attachment_data_len(i);
      pictures.push({
        mime: text(api.msppt_attachment_name(i), api.msppt_attachment_name_len(i)),
        // A copy: the module's memory is released and reused after this call.
        data: at !== 0 && length !== 0 ? view(at, length).slice() : new Uint8Array(0),
      });
    }
    return { ...splitConverted(text(api.msppt_html(), api.msppt_html_len())), css: text(api.msppt_css(), api.msppt_css_len()), pictures };
  } finally {
    api.msppt_free_result();
  }
}
