import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ContinuousImageViewer } from './ContinuousImageViewer';
import { framesToEvict, type FrameResult, type FrameSource } from './frameSource';

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

let made = 0;
const revoked: string[] = [];
beforeEach(() => {
  made = 0;
  revoked.length = 0;
  URL.createObjectURL = vi.fn(() => `blob:frame-${++made}`);
  URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url));
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  delete (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver;
});

/** A source of URL frames; `fail` lists the frames that reject; `calls` records the order of decodes. */
function urlSource(count: number, { fail = [] as number[], size = { width: 0, height: 0 }, hold = false } = {}) {
  const calls: number[] = [];
  const pending: Array<() => void> = [];
  let running = 0;
  let most = 0;
  const source: FrameSource = {
    count,
    getFrameSize: () => size,
    renderFrame: async (i): Promise<FrameResult> => {
      calls.push(i);
      running++;
      most = Math.max(most, running);
      if (hold) await new Promise<void>((r) => pending.push(r));
      await Promise.resolve();
      running--;
      if (fail.includes(i)) throw new Error(`frame ${i} is broken`);
      return { kind: 'url', url: URL.createObjectURL(new Blob()), width: 10, height: 10 };
    },
  };
  return { source, calls, pending, most: () => most };
}

describe('ContinuousImageViewer', () => {
  it('lays frames without a size out at 1000 × 1414 and decodes them one at a time, in order', async () => {
    const { source, calls, most } = urlSource(3);
    render(<ContinuousImageViewer source={source} contentKey="a" />);
    const box = screen.getByTestId('tiff-frame-2');
    expect(box.className).toBe('tiff-frame');
    expect(box.dataset.frameIndex).toBe('2');
    expect([box.style.width, box.style.height]).toEqual(['1000px', '1414px']);
    await settle();
    expect(calls).toEqual([0, 1, 2]);
    expect(most()).toBe(1);
    const img = screen.getByTestId('tiff-frame-image-1');
    expect(img.getAttribute('alt')).toBe('第 2 页');
    expect(img.className).toBe('tiff-canvas');
    expect(screen.getByTestId('tiff-frame-image-1').closest('.doc-scroll-content')).not.toBeNull();
  });

  it('puts every frame of a source of drawings on paper', async () => {
    const { source } = urlSource(2);
    render(<ContinuousImageViewer source={{ ...source, paper: true }} contentKey="drawing" />);
    expect(screen.getAllByTestId(/^tiff-frame-\d$/).map((box) => box.className)).toEqual(['tiff-frame frame-paper', 'tiff-frame frame-paper']);
    await settle();
  });

  it('marks a broken first frame, reports it once, and still decodes the rest', async () => {
    const onBroken = vi.fn();
    const { source } = urlSource(3, { fail: [0] });
    render(<ContinuousImageViewer source={source} contentKey="a" onBroken={onBroken} notice={<p>note</p>} />);
    await settle();
    expect(screen.getByTestId('tiff-frame-0').textContent).toBe('此页无法解码');
    expect(screen.getByTestId('tiff-frame-image-2')).toBeTruthy();
    expect(onBroken).toHaveBeenCalledTimes(1);
    expect(console.error).toHaveBeenCalledWith('[ContinuousImageViewer] 第 1 帧解码失败', expect.any(Error));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByText('note')).toBeTruthy();
  });

  it('says so above the column when no frame can be decoded', async () => {
    const onBroken = vi.fn();
    const { source } = urlSource(2, { fail: [0, 1] });
    render(<ContinuousImageViewer source={source} contentKey="a" onBroken={onBroken} />);
    await settle();
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toBe('所有页均无法解码。');
    expect(alert.className).toBe('truncate-notice');
    expect(onBroken).toHaveBeenCalledTimes(1);
  });

  it('drops and revokes a frame that arrives after its source was replaced, and revokes held frames on unmount', async () => {
    const first = urlSource(1, { hold: true });
    const view = render(<ContinuousImageViewer source={first.source} contentKey="a" />);
    await settle();
    expect(first.calls).toEqual([0]);
    const second = urlSource(1, { size: { width: 40, height: 30 } });
    view.rerender(<ContinuousImageViewer source={second.source} contentKey="b" />);
    await settle();
    const shown = screen.getByTestId('tiff-frame-image-0').getAttribute('src');
    first.pending[0]();
    await settle();
    // The late frame of the old source never shows and is given back at once.
    expect(screen.getByTestId('tiff-frame-image-0').getAttribute('src')).toBe(shown);
    expect(revoked).toContain('blob:frame-2');
    expect(shown).toBe('blob:frame-1');
    expect(screen.getByTestId('tiff-frame-0').style.width).toBe('40px');
    view.unmount();
    expect(revoked).toContain('blob:frame-1');
  });
});

describe('ContinuousImageViewer near the view', () => {
  /** An intersection observer the test drives by hand. */
  class FakeObserver {
    static current: FakeObserver | null = null;
    readonly targets = new Set<Element>();
    readonly options: IntersectionObserverInit | undefined;
    constructor(
      private readonly callback: IntersectionObserverCallback,
      options?: IntersectionObserverInit,
    ) {
      this.options = options;
      FakeObserver.current = this;
    }
    observe(el: Element) {
      this.targets.add(el);
    }
    unobserve(el: Element) {
      this.targets.delete(el);
    }
    disconnect() {
      this.targets.clear();
    }
    fire(index: number, isIntersecting: boolean) {
      const target = [...this.targets].find((el) => (el as HTMLElement).dataset.frameIndex === String(index));
      if (!target) throw new Error(`frame ${index} is not observed`);
      this.callback([{ target, isIntersecting } as IntersectionObserverEntry], this as unknown as IntersectionObserver);
    }
  }

  const io = () => {
    if (!FakeObserver.current) throw new Error('no observer');
    return FakeObserver.current;
  };
  const move = async (steps: Array<[number, boolean]>) => {
    await act(async () => {
      for (const [i, near] of steps) io().fire(i, near);
    });
    await settle();
  };
  const shownFrames = () => screen.queryAllByTestId(/^tiff-frame-image-/).map((el) => Number(el.dataset.testid?.split('-').pop()));

  beforeEach(() => {
    (globalThis as { IntersectionObserver?: unknown }).IntersectionObserver = FakeObserver;
  });

  it('watches with a margin of 200 px inside the scroll area', () => {
    render(<ContinuousImageViewer source={urlSource(2).source} contentKey="a" />);
    expect(io().options?.rootMargin).toBe('200px 0px 200px 0px');
    expect(io().options?.root).toBe(screen.getByTestId('doc-scroll'));
    expect(io().targets.size).toBe(2);
  });

  it('keeps only frames near the view and the neighbours of the last one decoded', async () => {
    const { source, calls } = urlSource(8);
    render(<ContinuousImageViewer source={source} contentKey="a" />);
    await move([[0, true]]);
    await move([[1, true]]);
    await move([[0, false], [2, true]]);
    // Frame 0 is two away from frame 2 and out of view: released.
    expect(shownFrames()).toEqual([1, 2]);
    expect(revoked).toEqual(['blob:frame-1']);
    await move([[1, false], [2, false], [6, true]]);
    expect(shownFrames()).toEqual([6]);
    // Scrolled past before its turn: never decoded.
    await move([[4, true], [4, false]]);
    expect(calls).toEqual([0, 1, 2, 6]);
    // Coming back decodes again.
    await move([[0, true]]);
    expect(calls).toEqual([0, 1, 2, 6, 0]);
    expect(shownFrames()).toEqual([0, 6]);
  });
});

describe('framesToEvict', () => {
  it.each<[number, number[], number[], number[]]>([
    [5, [3, 4, 5, 6, 7], [], [3, 7]],
    [5, [3, 4, 5, 6, 7], [3], [7]],
    [0, [0, 1, 2], [], [2]],
    [2, [2], [], []],
  ])('after frame %d with %j decoded and %j near, drops %j', (decoded, held, near, out) => {
    expect(framesToEvict(decoded, held, new Set(near))).toEqual(out);
  });
});
