import { afterEach, describe, expect, test, vi } from 'vitest';
import { MsdocError, convertDoc, decodeCodePageChar } from './msdocWasm';

// The real module runs in the end-to-end test; here an instance with the same exports
// over a real memory, which scribbles over that memory when the result is freed.
const encoder = new TextEncoder();

interface FakeFile {
  name: string;
  data: number[] | null;
}

function fakeModule(files: FakeFile[], status = 0) {
  const memory = new WebAssembly.Memory({ initial: 1 });
  const bytes = () => new Uint8Array(memory.buffer);
  let next = 1024;
  const place = (data: Uint8Array) => {
    const at = next;
    bytes().set(data, at);
    next += data.length + 16;
    return at;
  };
  const html = place(encoder.encode('<p>html</p>'));
  const css = place(encoder.encode('p{}'));
  const error = place(encoder.encode('encrypted'));
  const placed = files.map((f) => ({
    name: place(encoder.encode(f.name)),
    nameLen: encoder.encode(f.name).length,
    data: f.data ? place(new Uint8Array(f.data)) : 0,
    dataLen: f.data?.length ?? 0,
  }));
  const at = (i: number) => placed[i] as (typeof placed)[number] | undefined;
  const exports = {
    memory,
    msdoc_alloc: () => 32768,
    msdoc_convert: () => status,
    msdoc_html: () => html,
    msdoc_html_len: () => 11,
    msdoc_css: () => css,
    msdoc_css_len: () => 3,
    msdoc_error: () => error,
    msdoc_error_len: () => 9,
    msdoc_attachment_count: () => placed.length,
    msdoc_attachment_name: (i: number) => at(i)?.name ?? 0,
    msdoc_attachment_name_len: (i: number) => at(i)?.nameLen ?? 0,
    msdoc_attachment_data: (i: number) => at(i)?.data ?? 0,
    msdoc_attachment_data_len: (i: number) => at(i)?.dataLen ?? 0,
    msdoc_free_result: vi.fn(() => bytes().fill(0xee)),
  };
  class FakeInstance {
    exports = exports;
  }
  vi.stubGlobal('WebAssembly', Object.assign(Object.create(WebAssembly) as object, { Instance: FakeInstance }));
  return exports;
}

const MODULE = {} as WebAssembly.Module;

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('convertDoc', () => {
  test('attachments are copied out of the module before its memory is released', () => {
    const api = fakeModule([
      { name: 'caf\u00e9 \u62a5\u544a.pdf', data: [0x25, 0x50, 0x44, 0x46, 0, 255] },
      { name: 'Embedded object 6.doc', data: null },
    ]);
    const rendered = convertDoc(MODULE, new Uint8Array([1, 2, 3]));
    expect(api.msdoc_free_result).toHaveBeenCalledTimes(1);
    expect(rendered.html).toBe('<p>html</p>');
    expect(rendered.css).toBe('p{}');
    expect(rendered.attachments).toEqual([
      { name: 'caf\u00e9 \u62a5\u544a.pdf', data: new Uint8Array([0x25, 0x50, 0x44, 0x46, 0, 255]) },
      { name: 'Embedded object 6.doc', data: null },
    ]);
    expect(rendered.attachments[0].data?.buffer).not.toBe(api.memory.buffer);
  });

  test('a document without attachments gives an empty list', () => {
    fakeModule([]);
    expect(convertDoc(MODULE, new Uint8Array([1])).attachments).toEqual([]);
  });

  test('a refused document throws its reason and still frees the result', () => {
    const api = fakeModule([{ name: 'a.pdf', data: [1] }], 1);
    expect(() => convertDoc(MODULE, new Uint8Array([1]))).toThrow(new MsdocError('encrypted'));
    expect(api.msdoc_free_result).toHaveBeenCalledTimes(1);
  });
});

describe('code pages of older documents', () => {
  test.each([
    ['Western', 1252, 0xe9, 1, 'é'],
    ['Central European', 1250, 0x8a, 1, 'Š'],
    ['Cyrillic', 1251, 0xcf, 1, 'П'],
    ['Simplified Chinese', 936, 0xc4e3, 2, '你'],
    ['Traditional Chinese', 950, 0xa4a4, 2, '中'],
    ['Japanese', 932, 0x93fa, 2, '日'],
    ['Korean', 949, 0xc7d1, 2, '한'],
    ['Thai', 874, 0xa1, 1, 'ก'],
  ])('%s', (_name, codePage, bytes, length, text) => {
    expect(String.fromCharCode(decodeCodePageChar(codePage, bytes, length))).toBe(text);
  });

  // The test environment's decoders differ from the browsers' on bytes a page leaves
  // undefined (and its windows-1252 is Latin-1); the end-to-end test covers those.
  test('pages without a decoder give U+FFFD', () => {
    expect(decodeCodePageChar(437, 0x41, 1)).toBe(0xfffd);
    expect(decodeCodePageChar(0, 0x41, 1)).toBe(0xfffd);
  });
});
