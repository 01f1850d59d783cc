// Large messages take postal-mime many seconds (a 50 MB one about half a
// minute), so parsing runs in a worker of its own and the interface stays live.
// Only the record comes back; attachment bytes stay in the worker and die with it.
import { runWorkerJob } from '../common/workerJob';
import type { MessageRecord } from './emlModel';

/** Parses one message; aborting ends the worker and rejects with an AbortError. */
export function parseMessage(bytes: ArrayBuffer, signal?: AbortSignal): Promise<MessageRecord> {
  if (typeof Worker === 'undefined') {
    // No workers (unit tests under jsdom): parse here.
    return import('./recordFromBytes').then((m) => m.recordFromBytes(bytes));
  }
  return runWorkerJob<ArrayBuffer, MessageRecord>(
    () => new Worker(new URL('./parseMessage.worker.ts', import.meta.url), { type: 'module' }),
    bytes,
    { signal, transfer: [bytes] },
  );
}
