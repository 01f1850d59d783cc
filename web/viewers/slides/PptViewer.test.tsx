import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import PptViewer, { PPT_FAILED, PPT_LOADING } from './PptViewer';
import { MspptError, type PptConverted } from './mspptWasm';
import { expectBrokenOnce, expectEmptyOnce, holdRead, makeFile } from '../../src/testing/viewerTesting';
import { SLIDES_EMPTY } from './emptyDeck';

// The module itself runs in the end-to-end test; here it is replaced by its result.
const wasm = vi.hoisted(() => ({
  load: vi.fn<() => Promise<WebAssembly.Module>>(),
  convert: vi.fn<(module: WebAssembly.Module, bytes: Uint8Array) => PptConverted>(),
}));
vi.mock('./mspptWasm', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./mspptWasm')>()),
  loadMspptModule: wasm.load,
  convertPpt: wasm.convert,
}));

const MODULE = {} as WebAssembly.Module;
const svg = (n: number) =>
  `<svg xmlns="http://www.w3.org/2000/svg" class="pptjs-slide" width="960" height="720"><rect width="9" height="9"/>` +
  `<foreignObject width="90" height="20"><div class="pptjs-text"><p><span>Slide ${n}</span><a href="javascript:alert(1)">bad</a></p></div></foreignObject></svg>`;
const deck = (count: number): PptConverted => ({
  width: 960,
  height: 720,
  slides: Array.from({ length: count }, (_, i) => svg(i + 1)),
  css: '@import "x.css";.pptjs-slide{display:block}',
  pictures: [],
});
const pptFile = (size?: number) => makeFile([0xd0, 0xcf, 0x11, 0xe0], 'old.ppt', size === undefined ? {} : { size });

beforeEach(() => {
  wasm.load.mockResolvedValue(MODULE);
  wasm.convert.mockReturnValue(deck(3));
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  vi.unstubAllGlobals();
});

const boxes = () => Array.from(document.querySelectorAll<HTMLElement>('.ppt-slide'));

// An intersection watcher the test drives by hand.
class ManualObserver {
  static last: ManualObserver | null = null;
  observed: Element[] = [];
  options: IntersectionObserverInit | undefined;
  constructor(
    private callback: IntersectionObserverCallback,
    options?: IntersectionObserverInit,
  ) {
    this.options = options;
    ManualObserver.last = this;
  }
  observe(el: Element) {
    this.observed.push(el);
  }
  disconnect() {
    this.observed = [];
  }
  report(indexes: number[]) {
    const entries = indexes.map((i) => ({ target: this.observed[i], isIntersecting: true }) as unknown as IntersectionObserverEntry);
    act(() => this.callback(entries, this as unknown as IntersectionObserver));
  }
}

describe('PptViewer', () => {
  test('the strip: one box per slide at the presentation size, each slide sanitised in its own shadow tree', async () => {
    const onBroken = vi.fn();
    render(<PptViewer file={pptFile()} onBroken={onBroken} />);
    expect(screen.getByTestId('viewer-loading').textContent).toBe(PPT_LOADING);
    await waitFor(() => expect(boxes()).toHaveLength(3));
    expect(document.querySelector('.pptx-viewer')).not.toBeNull();
    const box = boxes()[1]!;
    expect(box.dataset.slideIndex).toBe('1');
    expect(box.style.width).toBe('960px');
    expect(box.style.height).toBe('720px');
    // Without intersection watching every slide is mounted at once.
    await waitFor(() => expect(box.shadowRoot?.querySelector('svg')).toBeTruthy());
    const root = box.shadowRoot!;
    expect(root.querySelector('svg')?.classList.contains('pptjs-slide')).toBe(true);
    expect(root.querySelector('style')?.textContent).toBe('.pptjs-slide{display:block}');
    expect(root.querySelector('span')?.textContent).toBe('Slide 2');
    expect(root.querySelector('a')?.hasAttribute('href')).toBe(false);
    expect(onBroken).not.toHaveBeenCalled();
  });

  test('slides mount only when reported near, and each only once', async () => {
    vi.stubGlobal('IntersectionObserver', ManualObserver);
    wasm.convert.mockReturnValue(deck(300));
    render(<PptViewer file={pptFile()} />);
    await waitFor(() => expect(boxes()).toHaveLength(300));
    const observer = ManualObserver.last!;
    expect(observer.options?.rootMargin).toBe('300px 0px 300px 0px');
    expect(observer.observed).toHaveLength(300);
    observer.report([0, 1]);
    const mounted = () => boxes().flatMap((b, i) => (b.shadowRoot ? [i] : []));
    expect(mounted()).toEqual([0, 1]);
    const first = boxes()[0]!.shadowRoot!.querySelector('svg');
    observer.report([299, 0]);
    expect(mounted()).toEqual([0, 1, 299]);
    // Coming back does not mount again: the markup in place is the same element.
    expect(boxes()[0]!.shadowRoot!.querySelector('svg')).toBe(first);
  });

  test('over 60 MB: the ceiling message and one onBroken, nothing read', async () => {
    const file = pptFile(61 * 1024 * 1024);
    const { read } = holdRead(file);
    const onBroken = vi.fn();
    render(<PptViewer file={file} onBroken={onBroken} />);
    await expectBrokenOnce('该演示文稿超过安全预览上限（60 MB）。请先拆分，或在桌面应用中另存为更小的文件后再试。', onBroken);
    expect(read).not.toHaveBeenCalled();
    expect(wasm.convert).not.toHaveBeenCalled();
  });

  test.each([
    ['the converter refuses the file', () => wasm.convert.mockImplementation(() => { throw new MspptError('encrypted'); })],
    ['the module traps', () => wasm.convert.mockImplementation(() => { throw new WebAssembly.RuntimeError('unreachable'); })],
    ['the module cannot be loaded', () => wasm.load.mockRejectedValue(new TypeError('Failed to fetch'))],
  ])('when %s: the failure text and one onBroken', async (_label, arrange) => {
    arrange();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const onBroken = vi.fn();
    render(<PptViewer file={pptFile()} onBroken={onBroken} />);
    await expectBrokenOnce(PPT_FAILED, onBroken);
    expect(boxes()).toHaveLength(0);
  });

  test('a presentation without a slide says so in place of a blank strip', async () => {
    wasm.convert.mockReturnValue(deck(0));
    const onBroken = vi.fn();
    render(<PptViewer file={pptFile()} onBroken={onBroken} />);
    await expectEmptyOnce(SLIDES_EMPTY, onBroken);
    expect(document.querySelector('.pptx-viewer, .viewer-loading')).toBeNull();
  });

  test('a slide that cannot be rendered stays empty; the others mount', async () => {
    const converted = deck(2);
    wasm.convert.mockReturnValue(converted);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const original = converted.slides;
    // The second slide's markup is missing from the result.
    converted.slides = [original[0]!];
    Object.defineProperty(converted.slides, 'length', { value: 2 });
    render(<PptViewer file={pptFile()} />);
    await waitFor(() => expect(boxes()[0]?.shadowRoot).toBeTruthy());
    expect(boxes()[1]?.shadowRoot ?? null).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
