import { afterEach, describe, expect, it, vi } from 'vitest';
import { startHighlight } from './highlightClient';

/** A worker that answers only when told to, and remembers being ended. */
class FakeWorker {
  static last: FakeWorker | undefined;
  onmessage: ((event: MessageEvent<string>) => void) | null = null;
  onerror: (() => void) | null = null;
  terminated = false;
  posted: string[] = [];
  constructor() {
    FakeWorker.last = this;
  }
  postMessage(text: string) {
    this.posted.push(text);
  }
  terminate() {
    this.terminated = true;
  }
  answer(markup: string) {
    this.onmessage?.({ data: markup } as MessageEvent<string>);
  }
}

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('startHighlight', () => {
  it('highlights in place where there are no workers', async () => {
    expect(await startHighlight('<b>').result).toContain('&lt;');
  });

  it('returns the worker markup and ends the worker', async () => {
    vi.stubGlobal('Worker', FakeWorker);
    const job = startHighlight('let x = 1');
    const worker = FakeWorker.last!;
    expect(worker.posted).toEqual(['let x = 1']);
    worker.answer('<span>x</span>');
    expect(await job.result).toBe('<span>x</span>');
    expect(worker.terminated).toBe(true);
  });

  it('gives up after the budget and ends the worker', async () => {
    vi.useFakeTimers();
    vi.stubGlobal('Worker', FakeWorker);
    const job = startHighlight('a'.repeat(10), 1000);
    vi.advanceTimersByTime(1000);
    expect(await job.result).toBeNull();
    expect(FakeWorker.last!.terminated).toBe(true);
  });

  it('a cancelled job ends its worker and ignores a late answer', async () => {
    vi.stubGlobal('Worker', FakeWorker);
    const job = startHighlight('x');
    const worker = FakeWorker.last!;
    job.cancel();
    worker.answer('late');
    expect(await job.result).toBeNull();
    expect(worker.terminated).toBe(true);
  });
});
