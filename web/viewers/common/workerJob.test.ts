import { describe, expect, test, vi } from 'vitest';
import { runWorkerJob } from './workerJob';

/** A worker that records what it was sent and answers when told to. */
class FakeWorker {
  onmessage: ((e: MessageEvent) => void) | null = null;
  onerror: ((e: ErrorEvent) => void) | null = null;
  terminate = vi.fn();
  postMessage = vi.fn();
  answer(data: unknown) {
    this.onmessage?.({ data } as MessageEvent);
  }
}

describe('runWorkerJob with partial results', () => {
  test('partial results reach onProgress in order, the worker lives until its answer', async () => {
    const worker = new FakeWorker();
    const seen: string[] = [];
    const result = runWorkerJob<string, string, string>(() => worker as unknown as Worker, 'go', { onProgress: (p) => seen.push(p) });
    worker.answer({ progress: 'first' });
    worker.answer({ progress: 'second' });
    expect(seen).toEqual(['first', 'second']);
    expect(worker.terminate).not.toHaveBeenCalled();
    worker.answer({ ok: true, value: 'done' });
    expect(await result).toBe('done');
    expect(worker.terminate).toHaveBeenCalledTimes(1);
  });

  test('a failing onProgress ends the worker and rejects the job', async () => {
    const worker = new FakeWorker();
    const result = runWorkerJob<string, string, string>(() => worker as unknown as Worker, 'go', {
      onProgress: () => {
        throw new Error('cannot show it');
      },
    });
    worker.answer({ progress: 'first' });
    await expect(result).rejects.toThrow('cannot show it');
    expect(worker.terminate).toHaveBeenCalledTimes(1);
  });

  test('a failure after a partial result rejects the job', async () => {
    const worker = new FakeWorker();
    const progress = vi.fn();
    const result = runWorkerJob<string, string, string>(() => worker as unknown as Worker, 'go', { onProgress: progress });
    worker.answer({ progress: 'geometry' });
    worker.answer({ ok: false, error: 'text pass failed' });
    await expect(result).rejects.toThrow('text pass failed');
    expect(progress).toHaveBeenCalledTimes(1);
  });
});
