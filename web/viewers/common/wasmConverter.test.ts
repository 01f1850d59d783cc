import { afterEach, describe, expect, test, vi } from 'vitest';
import { compileWasmOnce, wasmConverter } from './wasmConverter';
import { isAbort } from './viewerError';

/** A worker that records what it was sent and answers only when told to. */
class FakeWorker {
  static made: FakeWorker[] = [];
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: ((e: ErrorEvent) => void) | null = null;
  sent: Array<{ message: unknown; transfer: Transferable[] }> = [];
  terminate = vi.fn();
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(message: unknown, transfer: Transferable[] = []) {
    this.sent.push({ message, transfer });
  }
  answer(data: unknown) {
    this.onmessage?.({ data } as MessageEvent);
  }
}

const MODULE = {} as WebAssembly.Module;
const converter = () =>
  wasmConverter<Uint8Array, string>({ url: () => 'x.wasm', worker: () => new FakeWorker() as unknown as Worker, deadlineMs: 1000 });

afterEach(() => {
  FakeWorker.made = [];
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('wasmConverter', () => {
  test('sends the module with the request, transfers the bytes, and ends the worker with the answer', async () => {
    const bytes = new Uint8Array([1, 2, 3]);
    const result = converter().convert(MODULE, bytes, { transfer: [bytes.buffer] });
    const [worker] = FakeWorker.made;
    expect(worker.sent).toEqual([{ message: { module: MODULE, request: bytes }, transfer: [bytes.buffer] }]);
    worker.answer({ ok: true, value: '<p>x</p>' });
    expect(await result).toBe('<p>x</p>');
    expect(worker.terminate).toHaveBeenCalledTimes(1);
  });

  test.each([
    ['the deadline passes', (w: FakeWorker, _c: AbortController) => (void w, vi.advanceTimersByTime(1000)), (e: unknown) => e instanceof Error && /timed out/.test(e.message)],
    ['the load is superseded', (_w: FakeWorker, c: AbortController) => c.abort(), isAbort],
    ['the converter fails', (w: FakeWorker) => w.answer({ ok: false, error: 'trap' }), (e: unknown) => e instanceof Error && e.message === 'trap'],
  ])('when %s the worker ends and the conversion rejects', async (_label, act, check) => {
    vi.useFakeTimers();
    const controller = new AbortController();
    const result = converter().convert(MODULE, new Uint8Array(1), { signal: controller.signal });
    const outcome = result.catch((e: unknown) => e);
    act(FakeWorker.made[0], controller);
    expect(check(await outcome)).toBe(true);
    expect(FakeWorker.made[0].terminate).toHaveBeenCalledTimes(1);
    // A late answer changes nothing.
    FakeWorker.made[0].answer({ ok: true, value: 'late' });
  });

  test('the module is compiled once per address; a failure is retried', async () => {
    const good = () => new Response(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]), { status: 200 });
    const fetch = vi.fn(async () => good());
    vi.stubGlobal('fetch', fetch);
    // A server without the wasm content type: compiled from the bytes.
    vi.spyOn(WebAssembly, 'compileStreaming').mockRejectedValue(new TypeError('mime'));
    const first = await compileWasmOnce('a.wasm');
    expect(first).toBeInstanceOf(WebAssembly.Module);
    expect(await compileWasmOnce('a.wasm')).toBe(first);
    expect(fetch).toHaveBeenCalledTimes(2);
    fetch.mockImplementation(async () => new Response('', { status: 404 }));
    await expect(compileWasmOnce('b.wasm')).rejects.toThrow('HTTP 404');
    fetch.mockImplementation(async () => good());
    expect(await compileWasmOnce('b.wasm')).toBeInstanceOf(WebAssembly.Module);
  });
});
