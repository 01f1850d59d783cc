// Large messages take postal-mime many seconds (a 50 MB one about half a
// minute), so parsing runs in a worker of its own and the interface stays live.
// Only the record comes back; attachment bytes stay in the worker and die with it.
import type { MessageRecord } from './emlModel';

export type ParseReply = { ok: true; record: MessageRecord } | { ok: false };

export interface ParseJob {
  result: Promise<MessageRecord>;
  /** Ends the worker; the result never settles afterwards. */
  cancel(): void;
}

export function parseMessage(bytes: ArrayBuffer): ParseJob {
  if (typeof Worker === 'undefined') {
    // No workers (unit tests under jsdom): parse here.
    return { result: import('./recordFromBytes').then((m) => m.recordFromBytes(bytes)), cancel() {} };
  }
  const worker = new Worker(new URL('./parseMessage.worker.ts', import.meta.url), { type: 'module' });
  const result = new Promise<MessageRecord>((resolve, reject) => {
    worker.onmessage = (e: MessageEvent<ParseReply>) => {
      worker.terminate();
      if (e.data.ok) resolve(e.data.record);
      else reject(new Error('parse failed'));
    };
    worker.onerror = (e) => {
      worker.terminate();
      reject(new Error(e.message || 'parse worker failed'));
    };
  });
  worker.postMessage(bytes, [bytes]);
  return { result, cancel: () => worker.terminate() };
}
