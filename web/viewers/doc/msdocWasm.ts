// The Word 97-2003 converter (converter/msdoc, built by converter/build-wasm), loaded
// from the page's own assets the first time a document needs it.
import { compileWasmOnce } from '../common/wasmConverter';

/** A file embedded in the document; `data` is null when its contents could not be extracted. */
export interface MsdocAttachment {
  name: string;
  data: Uint8Array<ArrayBuffer> | null;
}

/** What the render step hands to the mount step. */
export interface MsdocRendered {
  html: string;
  css: string;
  /** By the index in the HTML's `data-msdoc-attachment`. */
  attachments: MsdocAttachment[];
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
  msdoc_attachment_count(): number;
  msdoc_attachment_name(index: number): number;
  msdoc_attachment_name_len(index: number): number;
  msdoc_attachment_data(index: number): number;
  msdoc_attachment_data_len(index: number): number;
  msdoc_free_result(): void;
}

export function msdocModuleUrl(): string {
  // Relative to the document, so the same page works on the host's scheme and on loopback.
  return new URL('wasm/msdoc.wasm', document.baseURI).href;
}

/** The compiled module, fetched once per page; a failed fetch is retried next time. */
export function loadMsdocModule(url: string = msdocModuleUrl()): Promise<WebAssembly.Module> {
  return compileWasmOnce(url);
}

// Windows code pages of Word 6/95 text, by the browser's names for them.
const CODE_PAGE_LABELS: Readonly<Record<number, string>> = {
  874: 'windows-874',
  932: 'shift_jis',
  936: 'gbk',
  949: 'euc-kr',
  950: 'big5',
  1250: 'windows-1250',
  1251: 'windows-1251',
  1252: 'windows-1252',
  1253: 'windows-1253',
  1254: 'windows-1254',
  1255: 'windows-1255',
  1256: 'windows-1256',
  1257: 'windows-1257',
  1258: 'windows-1258',
  10000: 'macintosh',
};

const decoders = new Map<number, TextDecoder | null>();

/**
 * The converter's code-page hook: one character (1 or 2 bytes, the first in the high byte)
 * as a UTF-16 unit, or U+FFFD when the page does not define it.
 */
export function decodeCodePageChar(codePage: number, bytes: number, length: number): number {
  let decoder = decoders.get(codePage);
  if (decoder === undefined) {
    const label = CODE_PAGE_LABELS[codePage];
    try {
      decoder = label ? new TextDecoder(label, { fatal: true }) : null;
    } catch {
      decoder = null;
    }
    decoders.set(codePage, decoder);
  }
  if (!decoder) return 0xfffd;
  const input = length === 2 ? Uint8Array.of((bytes >> 8) & 0xff, bytes & 0xff) : Uint8Array.of(bytes & 0xff);
  try {
    const text = decoder.decode(input);
    return text.length === 1 ? text.charCodeAt(0) : 0xfffd;
  } catch {
    return 0xfffd;
  }
}

const IMPORTS: WebAssembly.Imports = {
  env: { emscripten_notify_memory_growth: () => {}, velarix_decode_char: decodeCodePageChar },
  wasi_snapshot_preview1: {
    proc_exit: (code: number) => {
      throw new MsdocError(`converter aborted (${code})`);
    },
  },
};

const utf8 = new TextDecoder('utf-8');

/**
 * Parses and renders one whole file, synchronously (in the converter's worker,
 * see docConverter.ts). Each call gets a fresh instance,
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
  // Pointers and lengths come back as signed 32-bit numbers.
  const view = (at: number, length: number) => new Uint8Array(api.memory.buffer, at >>> 0, length >>> 0);
  const text = (at: number, length: number) => utf8.decode(view(at, length));
  try {
    if (status !== 0) throw new MsdocError(text(api.msdoc_error(), api.msdoc_error_len()));
    const attachments: MsdocAttachment[] = [];
    const count = api.msdoc_attachment_count() >>> 0;
    for (let i = 0; i < count; i++) {
      const at = api.msdoc_attachment_data(i);
      const length = api.msdoc_attachment_data_len(i);
      attachments.push({
        name: text(api.msdoc_attachment_name(i), api.msdoc_attachment_name_len(i)),
        // A copy: the module's memory is released and reused after this call.
        data: at !== 0 && length !== 0 ? view(at, length).slice() : null,
      });
    }
    return {
      html: text(api.msdoc_html(), api.msdoc_html_len()),
      css: text(api.msdoc_css(), api.msdoc_css_len()),
      attachments,
    };
  } finally {
    api.msdoc_free_result();
  }
}
