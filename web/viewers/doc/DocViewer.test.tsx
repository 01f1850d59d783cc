import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { DOC_FAILED, DocViewer } from './DocViewer';
import { MsdocError, type MsdocRendered } from './msdocWasm';
import { expectBrokenOnce, filled, holdRead, makeFile } from '../../src/testing/viewerTesting';

// The module itself runs in the end-to-end test; here it is replaced by its result.
const wasm = vi.hoisted(() => ({
  load: vi.fn<() => Promise<WebAssembly.Module>>(),
  convert: vi.fn<(module: WebAssembly.Module, bytes: Uint8Array) => MsdocRendered>(),
}));
vi.mock('./msdocWasm', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./msdocWasm')>()),
  loadMsdocModule: wasm.load,
  convertDoc: wasm.convert,
}));

const MODULE = {} as WebAssembly.Module;
const RENDERED: MsdocRendered = {
  html: '<div class="msdoc-root"><p class="msdoc-paragraph">Hello Word</p><table class="msdoc-table"><tbody><tr><td class="msdoc-cell">cell</td></tr></tbody></table></div>',
  css: '.msdoc-table{border-collapse:collapse}',
  attachments: [],
};

const docFile = (bytes: number[] = [0xd0, 0xcf, 0x11, 0xe0]) => makeFile(bytes, 'old.doc');

beforeEach(() => {
  wasm.load.mockResolvedValue(MODULE);
  wasm.convert.mockReturnValue(RENDERED);
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  vi.unstubAllGlobals();
});

const shown = () => filled('doc-preview');

describe('DocViewer', () => {
  test('the whole file goes to the converter and the result is mounted on the sheet', async () => {
    const onBroken = vi.fn();
    render(<DocViewer file={docFile([0xd0, 0xcf, 7])} onBroken={onBroken} />);
    const preview = await shown();
    expect(preview.classList.contains('docx-container')).toBe(true);
    expect(preview.classList.contains('docx-legacy-page')).toBe(true);
    expect(Array.from(preview.children, (c) => c.localName)).toEqual(['style', 'div']);
    expect(preview.querySelector('style[data-msdoc]')?.textContent).toBe(RENDERED.css);
    expect(preview.querySelector('.msdoc-root td.msdoc-cell')?.textContent).toBe('cell');
    const [module, bytes] = wasm.convert.mock.calls[0];
    expect(module).toBe(MODULE);
    expect(Array.from(bytes)).toEqual([0xd0, 0xcf, 7]);
    expect(onBroken).not.toHaveBeenCalled();
  });

  test.each([
    ['the converter refuses the file', () => wasm.convert.mockImplementation(() => { throw new MsdocError('encrypted'); })],
    ['the module traps', () => wasm.convert.mockImplementation(() => { throw new WebAssembly.RuntimeError('unreachable'); })],
    ['the module cannot be loaded', () => wasm.load.mockRejectedValue(new TypeError('Failed to fetch'))],
  ])('when %s: the failure text and one onBroken', async (_label, arrange) => {
    arrange();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const onBroken = vi.fn();
    render(<DocViewer file={docFile()} onBroken={onBroken} />);
    await expectBrokenOnce(DOC_FAILED, onBroken);
    expect(screen.queryByTestId('doc-preview')).toBeNull();
  });

  test('without onBroken a failure only shows the text', async () => {
    wasm.convert.mockImplementation(() => {
      throw new MsdocError('no WordDocument stream');
    });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<DocViewer file={docFile()} />);
    expect((await screen.findByRole('alert')).textContent).toBe(DOC_FAILED);
  });

  test('unmounting empties the content element', async () => {
    const view = render(<DocViewer file={docFile()} />);
    const preview = await shown();
    view.unmount();
    expect(preview.childElementCount).toBe(0);
  });

  test('a read ending after unmount is still parsed, but nothing is mounted or reported', async () => {
    const file = docFile();
    const held = holdRead(file);
    const onBroken = vi.fn();
    const view = render(<DocViewer file={file} onBroken={onBroken} />);
    const preview = screen.getByTestId('doc-preview');
    view.unmount();
    await held.release(new ArrayBuffer(4));
    await waitFor(() => expect(wasm.convert).toHaveBeenCalledTimes(1));
    expect(preview.childElementCount).toBe(0);
    expect(onBroken).not.toHaveBeenCalled();
  });

  test('a failure after unmount is not reported', async () => {
    const file = docFile();
    const held = holdRead(file);
    wasm.convert.mockImplementation(() => {
      throw new MsdocError('encrypted');
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const onBroken = vi.fn();
    const view = render(<DocViewer file={file} onBroken={onBroken} />);
    view.unmount();
    await held.release(new ArrayBuffer(4));
    await waitFor(() => expect(wasm.convert).toHaveBeenCalledTimes(1));
    expect(onBroken).not.toHaveBeenCalled();
    expect(error).not.toHaveBeenCalled();
  });

  test('another file replaces the previous document', async () => {
    const view = render(<DocViewer file={docFile()} />);
    await shown();
    wasm.convert.mockReturnValue({ html: '<p class="msdoc-paragraph">Second</p>', css: '', attachments: [] });
    view.rerender(<DocViewer file={docFile([1, 2])} />);
    await waitFor(() => expect(screen.getByTestId('doc-preview').textContent).toBe('Second'));
    expect(screen.getByTestId('doc-preview').querySelectorAll('.msdoc-root')).toHaveLength(1);
  });

  test('the attachment links\' object URLs are revoked on unmount and when another file comes', async () => {
    let made = 0;
    const create = vi.fn((_blob: Blob) => `blob:velarix/${++made}`);
    const revoke = vi.fn((_url: string) => {});
    vi.stubGlobal('URL', Object.assign(class extends URL {}, { createObjectURL: create, revokeObjectURL: revoke }));
    wasm.convert.mockReturnValue({
      html: '<p class="msdoc-paragraph"><span class="msdoc-attachment" data-msdoc-attachment="0">a.pdf</span></p>',
      css: '',
      attachments: [{ name: 'a.pdf', data: new Uint8Array([1, 2, 3]) }],
    });
    const view = render(<DocViewer file={docFile()} />);
    await waitFor(() => expect(screen.getByTestId('doc-preview').querySelector('a[download]')?.getAttribute('href')).toBe('blob:velarix/1'));
    expect(revoke).not.toHaveBeenCalled();

    view.rerender(<DocViewer file={docFile([1, 2])} />);
    await waitFor(() => expect(screen.getByTestId('doc-preview').querySelector('a[download]')?.getAttribute('href')).toBe('blob:velarix/2'));
    expect(revoke.mock.calls).toEqual([['blob:velarix/1']]);

    view.unmount();
    expect(revoke.mock.calls).toEqual([['blob:velarix/1'], ['blob:velarix/2']]);
  });
});
