import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  HEIC_DECODE_TIMEOUT,
  HEIC_DECODE_TIMEOUT_MS,
  createHeicDecoder,
  dropAnsweredListeners,
  objectUrlsMadeBy,
  selfHealUrl,
  type Heic2Any,
  type HeicRuntime,
} from './heic';

const never = () => new Promise<never>(() => {});
const jpeg = (tag: string) => new Blob([tag], { type: 'image/jpeg' });

/** A runtime whose successive loads hand out the given converters. */
function fakeRuntime(...converters: Array<Heic2Any | Error>) {
  const loads: Array<string | undefined> = [];
  const dropWorker = vi.fn<() => void>();
  const runtime = {
    load: vi.fn(async (bust?: string) => {
      loads.push(bust);
      const next = converters.shift();
      if (!next || next instanceof Error) throw next ?? new Error('no converter left');
      return next;
    }),
    dropWorker,
    now: () => 1234,
  } satisfies HeicRuntime;
  return { runtime, loads };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('HEIC conversion', () => {
  it('converts with the target type JPEG and keeps the first picture of a list', async () => {
    const first = jpeg('a');
    const convert = vi.fn(async () => [first, jpeg('b')]);
    const { runtime } = fakeRuntime(convert);
    const decode = createHeicDecoder(runtime);
    const input = new Blob(['heic']);
    expect(await decode(input)).toBe(first);
    expect(convert).toHaveBeenCalledWith({ blob: input, toType: 'image/jpeg' });
    expect(runtime.dropWorker).not.toHaveBeenCalled();
  });

  it('loads the converter once for every file that follows', async () => {
    const { runtime } = fakeRuntime(async () => jpeg('x'));
    const decode = createHeicDecoder(runtime);
    await decode(new Blob(['1']));
    await decode(new Blob(['2']));
    expect(runtime.load).toHaveBeenCalledTimes(1);
  });

  it('abandons a hung conversion after the time-out, reloads the converter afresh and succeeds', async () => {
    const healed = jpeg('healed');
    const fresh = vi.fn(async () => healed);
    const { runtime, loads } = fakeRuntime(never, fresh);
    const decode = createHeicDecoder(runtime);
    const result = decode(new Blob(['heic']));
    await vi.advanceTimersByTimeAsync(HEIC_DECODE_TIMEOUT_MS - 1);
    expect(runtime.dropWorker).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toBe(healed);
    expect(runtime.dropWorker).toHaveBeenCalledTimes(1);
    expect(loads).toEqual([undefined, '1234']);
    // The healed converter serves the next file.
    await decode(new Blob(['again']));
    expect(fresh).toHaveBeenCalledTimes(2);
  });

  it('ends with the time-out when the retry hangs as well, after two time-outs', async () => {
    const { runtime } = fakeRuntime(never, never);
    const decode = createHeicDecoder(runtime);
    const result = decode(new Blob(['heic']));
    const settled = vi.fn();
    result.catch(settled);
    await vi.advanceTimersByTimeAsync(2 * HEIC_DECODE_TIMEOUT_MS - 1);
    expect(settled).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    await expect(result).rejects.toThrow(HEIC_DECODE_TIMEOUT);
  });

  it('retries after a rejection too, and with the old converter when reloading fails', async () => {
    const second = jpeg('second');
    const flaky = vi.fn<Heic2Any>().mockRejectedValueOnce('ERR_LIBHEIF format not supported').mockResolvedValueOnce(second);
    const { runtime } = fakeRuntime(flaky, new Error('offline'));
    runtime.dropWorker.mockImplementation(() => {
      throw new Error('already gone');
    });
    const decode = createHeicDecoder(runtime);
    expect(await decode(new Blob(['heic']))).toBe(second);
    expect(flaky).toHaveBeenCalledTimes(2);
  });

  it('does not remember a failed load', async () => {
    const ok = jpeg('ok');
    const { runtime } = fakeRuntime(new Error('script refused'), async () => ok);
    const decode = createHeicDecoder(runtime);
    await expect(decode(new Blob(['1']))).rejects.toThrow('script refused');
    expect(await decode(new Blob(['2']))).toBe(ok);
  });

  it('counts a converter that returns no picture as a failure', async () => {
    const { runtime } = fakeRuntime(async () => [] as Blob[], async () => 'text' as unknown as Blob);
    await expect(createHeicDecoder(runtime)(new Blob(['1']))).rejects.toThrow(/no picture/);
  });
});

describe('selfHealUrl', () => {
  it.each([
    ['./assets/heic2any.js', './assets/heic2any.js?heicSelfHeal=99'],
    ['./assets/heic2any.js?v=1', './assets/heic2any.js?v=1&heicSelfHeal=99'],
  ])('%s', (url, expected) => {
    expect(selfHealUrl(url, '99')).toBe(expected);
  });
});

describe('the converter script and its worker', () => {
  it("collects the object URLs the script's own code makes while it runs, and puts the platform's maker back", () => {
    let made = 0;
    const platform = vi.fn((_: Blob | MediaSource) => `blob:x/${++made}`);
    const saved = URL.createObjectURL;
    URL.createObjectURL = platform;
    const current = vi.spyOn(document, 'currentScript', 'get');
    try {
      const script = document.createElement('script');
      const other = document.createElement('script');
      const first = objectUrlsMadeBy(script);
      const second = objectUrlsMadeBy(other);
      current.mockReturnValue(script);
      URL.createObjectURL(new Blob(['worker source']));
      current.mockReturnValue(null);
      URL.createObjectURL(new Blob(['a picture']));
      current.mockReturnValue(other);
      URL.createObjectURL(new Blob(['another load']));
      first.stop();
      expect(URL.createObjectURL).not.toBe(platform);
      second.stop();
      expect(first.urls).toEqual(['blob:x/1']);
      expect(second.urls).toEqual(['blob:x/3']);
      expect(URL.createObjectURL).toBe(platform);
      expect(platform).toHaveBeenCalledTimes(3);
    } finally {
      URL.createObjectURL = saved;
    }
  });

  it('takes each conversion listener off its worker once its answer has come', () => {
    class FakeWorker {
      listeners = new Set<EventListener>();
      posted: unknown[] = [];
      postMessage(message: unknown): void {
        this.posted.push(message);
      }
      addEventListener(_type: string, listener: EventListener): void {
        this.listeners.add(listener);
      }
      removeEventListener(_type: string, listener: EventListener): void {
        this.listeners.delete(listener);
      }
      answer(data: unknown): void {
        for (const listener of [...this.listeners]) listener(new MessageEvent('message', { data }));
      }
    }
    const worker = new FakeWorker();
    dropAnsweredListeners(worker as unknown as Worker);
    // As the library does it: post with an id, then listen for that id's answer.
    const heard: string[] = [];
    const convert = (id: string) => {
      worker.postMessage({ id, buffer: new ArrayBuffer(1) });
      worker.addEventListener('message', ((event: MessageEvent) => {
        if ((event.data as { id: string }).id === id) heard.push(id);
      }) as EventListener);
    };
    convert('a');
    convert('b');
    expect(worker.posted).toHaveLength(2);
    worker.answer({ id: 'b', imageDataArr: [] });
    expect(worker.listeners.size).toBe(1);
    worker.answer({ id: 'other' });
    worker.answer({ id: 'a', error: 'ERR_LIBHEIF' });
    expect(heard).toEqual(['b', 'a']);
    expect(worker.listeners.size).toBe(0);
    // Listeners not following a post are the library's own business.
    const plain = () => undefined;
    worker.addEventListener('error', plain);
    expect(worker.listeners.has(plain)).toBe(true);
  });
});
