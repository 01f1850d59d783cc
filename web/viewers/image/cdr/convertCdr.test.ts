import { beforeEach, describe, expect, it, vi } from 'vitest';
import { CDR_MESSAGES, CdrConvertError, cdrFailureMessage, convertCdr } from './convertCdr';
import type { CdrWorkerAnswer } from './protocol';

/** A worker that answers when told to, and records how it was used. */
class FakeWorker {
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  posted: unknown[] = [];
  transferred: Transferable[] = [];
  terminated = 0;
  postMessage(message: unknown, transfer: Transferable[] = []) {
    this.posted.push(message);
    this.transferred.push(...transfer);
  }
  terminate() {
    this.terminated++;
  }
  answer(value: CdrWorkerAnswer) {
    this.onmessage?.({ data: { ok: true, value } } as MessageEvent);
  }
  fail(message: string) {
    this.onerror?.({ message, preventDefault() {} } as ErrorEvent);
  }
}

/** A ZIP central directory naming a colour-bitmap style and two previews (no entry data). */
function bitmapZip(): Uint8Array<ArrayBuffer> {
  const names = ['styles/a.colorbitmap', 'previews/page2.png', 'previews/page1.png'];
  const enc = new TextEncoder();
  const parts: number[] = [0x50, 0x4b, 0x03, 0x04, ...new Array(26).fill(0)];
  const dirStart = parts.length;
  for (const name of names) {
    const n = Array.from(enc.encode(name));
    parts.push(0x50, 0x4b, 0x01, 0x02, ...new Array(24).fill(0), n.length, 0, 0, 0, 0, 0, ...new Array(12).fill(0), ...n);
  }
  const dirSize = parts.length - dirStart;
  parts.push(0x50, 0x4b, 0x05, 0x06, 0, 0, 0, 0, names.length, 0, names.length, 0);
  parts.push(dirSize & 0xff, dirSize >> 8, 0, 0, dirStart, 0, 0, 0, 0, 0);
  return new Uint8Array(parts);
}

const flush = () => new Promise((r) => setTimeout(r, 0));
/** Until the request has reached the worker (reading the blob takes a moment under load). */
const posted = (w: { posted: unknown[] }) => vi.waitFor(() => expect(w.posted).toHaveLength(1), { timeout: 10_000 });

describe('convertCdr', () => {
  let worker: FakeWorker;
  const createWorker = () => worker as unknown as Worker;
  beforeEach(() => {
    worker = new FakeWorker();
  });

  it('transfers the bytes, marks pages of a bitmap-fill drawing with their previews, and ends the worker', async () => {
    const pending = convertCdr(new Blob([bitmapZip()]), { createWorker });
    await posted(worker);
    const request = worker.posted[0] as { bytes: ArrayBuffer; wasmUrl: string };
    expect(worker.transferred).toEqual([request.bytes]);
    expect(request.wasmUrl).toMatch(/\/wasm\/cdr2svg\.wasm$/);
    const svg = { svg: '<svg/>', width: 10, height: 20 };
    worker.answer({ ok: true, pages: [svg, svg, svg] });
    expect(await pending).toEqual([
      { ...svg, incomplete: true, previewName: 'previews/page1.png' },
      { ...svg, incomplete: true, previewName: 'previews/page2.png' },
      { ...svg, incomplete: true },
    ]);
    expect(worker.terminated).toBeGreaterThan(0);
  });

  it.each([
    ['status 3', { ok: false, kind: 'exit', code: 3, detail: 'not a supported CorelDRAW document\n' }, 'unsupported', CDR_MESSAGES.unsupported],
    ['status 4', { ok: false, kind: 'exit', code: 4, detail: 'parsing the document failed\n' }, 'parse-failed', CDR_MESSAGES.parseFailed],
    ['a runtime problem', { ok: false, kind: 'runtime', message: '转换结果过大，已中止预览' }, 'runtime', CDR_MESSAGES.failed],
    ['a missing wasm feature', { ok: false, kind: 'runtime', message: 'WebAssembly.Module(): invalid value type 0x69' }, 'runtime', CDR_MESSAGES.noWasmFeature],
  ] as const)('turns %s into its code and message', async (_what, answer, code, shown) => {
    const pending = convertCdr(new Blob(['RIFF']), { createWorker });
    await posted(worker);
    worker.answer(answer as CdrWorkerAnswer);
    const error = await pending.catch((e: unknown) => e);
    expect(error).toBeInstanceOf(CdrConvertError);
    expect((error as CdrConvertError).code).toBe(code);
    expect(cdrFailureMessage(error)).toBe(shown);
  });

  it('aborts during the run: the worker ends and its late answer is ignored', async () => {
    const controller = new AbortController();
    const pending = convertCdr(new Blob(['RIFF']), { createWorker, signal: controller.signal });
    await posted(worker);
    controller.abort();
    await expect(pending).rejects.toMatchObject({ code: 'aborted', message: 'CDR_CONVERT_ABORTED' });
    expect(worker.terminated).toBe(1);
    worker.answer({ ok: true, pages: [] });
    await flush();
  });

  it('rejects at once when already aborted, creating no worker', async () => {
    const make = vi.fn(createWorker);
    const controller = new AbortController();
    controller.abort();
    await expect(convertCdr(new Blob(['x']), { createWorker: make, signal: controller.signal })).rejects.toMatchObject({ code: 'aborted' });
    expect(make).not.toHaveBeenCalled();
  });

  it('times out, ends the worker, and ignores a later answer', async () => {
    const pending = convertCdr(new Blob(['RIFF']), { createWorker, timeoutMs: 300 });
    const outcome = pending.catch((e: unknown) => e);
    await posted(worker);
    expect(worker.terminated).toBe(0);
    const error = await outcome;
    worker.answer({ ok: true, pages: [] });
    expect(error).toMatchObject({ code: 'timeout', message: 'CDR_CONVERT_TIMEOUT' });
    expect(cdrFailureMessage(error)).toBe(CDR_MESSAGES.timeout);
    expect(worker.terminated).toBe(1);
  });

  it.each([
    ['a worker error event', (w: FakeWorker) => w.fail(''), 'CDR 解析 Worker 异常'],
    ['a worker error with its message', (w: FakeWorker) => w.fail('boom'), 'boom'],
  ])('reports %s as a runtime error', async (_what, act, message) => {
    const pending = convertCdr(new Blob(['RIFF']), { createWorker });
    await posted(worker);
    act(worker);
    await expect(pending).rejects.toMatchObject({ code: 'runtime', message });
  });

  it('reports a worker that cannot be created', async () => {
    const make = () => {
      throw new Error('');
    };
    await expect(convertCdr(new Blob(['RIFF']), { createWorker: make })).rejects.toMatchObject({
      code: 'runtime',
      message: '当前环境无法创建解析 Worker',
    });
  });
});
