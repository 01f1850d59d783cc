import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import PptxViewer, { PPTX_FAILED } from './PptxViewer';
import { SLIDES_EMPTY } from './emptyDeck';
import { expectBrokenOnce, expectEmptyOnce, flush, makeFile } from '../../src/testing/viewerTesting';

// A stand-in for the presentation library, steered per test.
const lib = vi.hoisted(() => ({
  instances: [] as Array<Record<string, unknown>>,
  load: (): Promise<unknown> => Promise.resolve(),
  count: 2,
  dims: { cx: 9144000, cy: 6858000 } as unknown,
  draw: (_i: number, _c: HTMLCanvasElement): Promise<unknown> => Promise.resolve(),
}));

vi.mock('pptxviewjs', () => {
  class PPTXViewer {
    options: unknown;
    ratio = vi.fn();
    destroy = vi.fn();
    renderSlide = vi.fn((i: number, c: HTMLCanvasElement) => lib.draw(i, c));
    processor = { getSlideDimensions: () => lib.dims, processor: { setPixelRatio: this.ratio } };
    constructor(options: unknown) {
      this.options = options;
      lib.instances.push(this as unknown as Record<string, unknown>);
    }
    loadFile() {
      return lib.load();
    }
    getSlideCount() {
      return lib.count;
    }
  }
  return { PPTXViewer };
});

const pptxFile = () => makeFile([0x50, 0x4b, 3, 4, 0, 0], 'deck.pptx');

/** A ZIP directory that declares one entry of nearly 4 GiB: refused by the pre-scan. */
function bombZip(): Uint8Array {
  const name = new TextEncoder().encode('ppt/a.xml');
  const buf = new Uint8Array(46 + name.length + 22);
  const dv = new DataView(buf.buffer);
  dv.setUint32(0, 0x02014b50, true);
  dv.setUint32(24, 0xfffffff0, true);
  dv.setUint16(28, name.length, true);
  buf.set(name, 46);
  const end = 46 + name.length;
  dv.setUint32(end, 0x06054b50, true);
  dv.setUint16(end + 8, 1, true);
  dv.setUint16(end + 10, 1, true);
  dv.setUint32(end + 12, 46 + name.length, true);
  dv.setUint32(end + 16, 0, true);
  return buf;
}

beforeEach(() => {
  lib.instances.length = 0;
  lib.load = () => Promise.resolve();
  lib.count = 2;
  lib.dims = { cx: 9144000, cy: 6858000 };
  lib.draw = () => Promise.resolve();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('PptxViewer', () => {
  test('constructs the library without canvas and without the delayed redraw', async () => {
    render(<PptxViewer file={pptxFile()} />);
    await waitFor(() => expect(lib.instances).toHaveLength(1));
    expect(lib.instances[0].options).toEqual({ canvas: null, autoChartRerenderDelayMs: 0 });
  });

  test.each([
    ['a damaged package', () => (lib.load = () => Promise.reject(new Error('bad zip'))), pptxFile],
    ['a directory over the archive limits', () => undefined, () => makeFile(bombZip(), 'bomb.pptx')],
  ])('%s fails with the one text and calls onBroken once', async (_, arrange, makeFile) => {
    arrange();
    const onBroken = vi.fn();
    render(<PptxViewer file={makeFile()} onBroken={onBroken} />);
    await flush();
    await expectBrokenOnce(PPTX_FAILED, onBroken);
  });

  test('the pre-scan refusal never reaches the library', async () => {
    render(<PptxViewer file={makeFile(bombZip(), 'bomb.pptx')} />);
    await flush();
    expect(lib.instances).toHaveLength(0);
  });

  test('a deck without slides says so instead of loading forever', async () => {
    lib.count = 0;
    const onBroken = vi.fn();
    const { container } = render(<PptxViewer file={pptxFile()} onBroken={onBroken} />);
    await expectEmptyOnce(SLIDES_EMPTY, onBroken);
    expect(container.querySelector('.viewer-loading, .pptx-slide')).toBeNull();
  });

  test.each([
    ['4:3', { cx: 9144000, cy: 6858000 }, [960, 720]],
    ['16:9', { cx: 12192000, cy: 6858000 }, [1280, 720]],
    ['unusable size', { cx: 0, cy: NaN }, [960, 540]],
  ])('%s slides get boxes of their size; without intersection watching only slide 1 is drawn', async (_, dims, [w, h]) => {
    lib.dims = dims;
    lib.count = 3;
    const { container } = render(<PptxViewer file={pptxFile()} />);
    await waitFor(() => expect(container.querySelector('.pptx-slide')).not.toBeNull());
    await flush();
    const canvases = Array.from(container.querySelectorAll<HTMLCanvasElement>('.pptx-slide > canvas.pptx-canvas'));
    expect(canvases).toHaveLength(3);
    expect(Array.from(container.querySelectorAll('.pptx-slide'), (b) => b.getAttribute('data-slide-index'))).toEqual(['0', '1', '2']);
    for (const c of canvases) expect([c.style.width, c.style.height]).toEqual([`${w}px`, `${h}px`]);
    const viewer = lib.instances[0] as { renderSlide: ReturnType<typeof vi.fn>; ratio: ReturnType<typeof vi.fn> };
    expect(viewer.renderSlide.mock.calls.map((c) => c[0])).toEqual([0]);
    expect([canvases[0].width, canvases[0].height]).toEqual([w * 2, h * 2]);
    expect([canvases[1].width, canvases[1].height]).toEqual([0, 0]);
    expect(viewer.ratio).toHaveBeenCalledWith(2);
  });

  test('a slide that fails to draw is logged, not reported', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    lib.draw = () => Promise.reject(new Error('shape'));
    const onBroken = vi.fn();
    const { container } = render(<PptxViewer file={pptxFile()} onBroken={onBroken} />);
    await waitFor(() => expect(log).toHaveBeenCalled());
    expect(log).toHaveBeenCalledWith('[PptxViewer] 第 1 页渲染失败', expect.any(Error));
    expect(onBroken).not.toHaveBeenCalled();
    expect(container.querySelectorAll('.pptx-slide')).toHaveLength(2);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  test('closing while a slide is drawn destroys the library and drops the late result quietly', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let finish: (v: unknown) => void = () => undefined;
    lib.draw = () => new Promise((_, reject) => (finish = () => reject(new Error('late'))));
    const { unmount, container } = render(<PptxViewer file={pptxFile()} />);
    await waitFor(() => expect(container.querySelector('[data-draw=drawing]')).not.toBeNull());
    const viewer = lib.instances[0] as { destroy: ReturnType<typeof vi.fn> };
    unmount();
    expect(viewer.destroy).toHaveBeenCalledTimes(1);
    finish(undefined);
    await flush();
    expect(log).not.toHaveBeenCalled();
  });

  test('closing gives the drawn slides\' pixels back at once', async () => {
    const { unmount, container } = render(<PptxViewer file={pptxFile()} />);
    await waitFor(() => expect(container.querySelector('[data-draw=drawn]')).not.toBeNull());
    const drawn = container.querySelector<HTMLCanvasElement>('.pptx-slide > canvas.pptx-canvas');
    expect(drawn?.width).toBeGreaterThan(0);
    unmount();
    expect([drawn?.width, drawn?.height]).toEqual([0, 0]);
  });
});
