// Reading a workbook takes the reader from a fraction of a second to many seconds, and a
// hostile one could keep it busy for good: it runs in a worker of its own, ended when the
// load is superseded or its deadline passes, so the page keeps answering whatever the file.
import { runWorkerJob } from '../common/workerJob';
import { throwIfAborted } from '../common/viewerError';
import type { WorkbookFormat, WorkbookRequest } from './readWorkbook';
import type { SheetPreview } from '../common/SpreadsheetTable';
import { SHEET_READ_DEADLINE_MS } from './workbookLimits';

const workbookWorker = () => new Worker(new URL('./workbook.worker.ts', import.meta.url), { type: 'module' });

/**
 * The rows a workbook shows. The worker is started before the bytes are there,
 * so that its code loads while the file is read; aborting ends it and rejects
 * with an AbortError.
 */
export async function parseWorkbook(format: WorkbookFormat, bytes: Promise<Uint8Array>, signal: AbortSignal): Promise<SheetPreview[]> {
  if (typeof Worker === 'undefined') {
    // No workers (unit tests under jsdom): read here.
    const [{ readWorkbook }, data] = await Promise.all([import('./readWorkbook'), bytes]);
    return readWorkbook({ format, bytes: data });
  }
  const worker = workbookWorker();
  let data: Uint8Array;
  try {
    data = await bytes;
    throwIfAborted(signal);
  } catch (err) {
    worker.terminate();
    throw err;
  }
  return runWorkerJob<WorkbookRequest, SheetPreview[]>(() => worker, { format, bytes: data }, {
    signal,
    timeoutMs: SHEET_READ_DEADLINE_MS,
    transfer: [data.buffer],
  });
}
