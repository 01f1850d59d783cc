import { afterEach, describe, expect, it, vi } from 'vitest';
import { restorePlatformClasses, stopWarmUp, viewerComponent, warmViewersWhenIdle } from './catalogue';
import type { ViewerId } from './detect';

const calls = vi.hoisted(() => [] as string[]);

vi.mock('../viewers/media/AudioViewer', () => ({
  default: () => null,
  warmUp: async () => {
    calls.push('audio');
  },
}));
vi.mock('../viewers/media/VideoViewer', () => ({
  default: () => null,
  warmUp: async () => {
    calls.push('video');
  },
}));
vi.mock('../viewers/font/FontViewer', () => ({
  default: () => null,
  warmUp: async () => {
    calls.push('font');
  },
}));

const soon = (run: () => void) => void setTimeout(run, 0);

afterEach(() => {
  vi.unstubAllGlobals();
  calls.length = 0;
});

describe('idle warm-up of viewers', () => {
  it('loads and readies the listed viewers one after another, in order, skipping unknown ones', async () => {
    vi.stubGlobal('requestAnimationFrame', soon);
    warmViewersWhenIdle(['VideoViewer', 'NoSuchViewer' as ViewerId, 'AudioViewer'], soon);
    await vi.waitFor(() => expect(calls).toEqual(['video', 'audio']));
    expect(performance.getEntriesByName('velarix:warm:AudioViewer', 'mark')).toHaveLength(1);
    // The end of the queue is marked once, after the last viewer.
    await vi.waitFor(() => expect(performance.getEntriesByName('velarix:warm:done', 'mark')).toHaveLength(1));
  });

  it('stops for good once a file is chosen', async () => {
    vi.stubGlobal('requestAnimationFrame', soon);
    stopWarmUp();
    warmViewersWhenIdle(['FontViewer'], soon);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(calls).toEqual([]);
  });

  it('uses a warmed viewer as it is, and loads one not yet in the page lazily', async () => {
    const audio = await import('../viewers/media/AudioViewer');
    expect(viewerComponent('AudioViewer')).toBe(audio.default);
    const font = viewerComponent('FontViewer') as unknown as { $$typeof?: symbol };
    expect(font.$$typeof).toBe(Symbol.for('react.lazy'));
  });
});

describe('platform classes', () => {
  it('puts back a platform class a library replaced, and leaves the others alone', () => {
    const reader = globalThis.FileReader;
    const decoder = globalThis.TextDecoder;
    class Impostor {}
    Reflect.set(globalThis, 'FileReader', Impostor);
    try {
      restorePlatformClasses();
      expect(globalThis.FileReader).toBe(reader);
      expect(globalThis.TextDecoder).toBe(decoder);
    } finally {
      Reflect.set(globalThis, 'FileReader', reader);
    }
  });
});
