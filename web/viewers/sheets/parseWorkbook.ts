// Reading a workbook takes the reader from a fraction of a second to many seconds, and a
// hostile one could keep it busy for good: it runs in a worker of its own, ended when the
// load is superseded or its deadline passes, so the page keeps answering whatever the file.
import { runWorkerJob } from '../common/workerJob';
import type { WorkbookRequest } from './readWorkbook';
import type { SheetPreview } from './SpreadsheetTable';
import { SHEET_READ_DEADLINE_MS } from './workbookLimits';

const workbookWorker = () => new Worker(new URL('./workbook.worker.ts', import.meta.url), { type: 'module' });

/** The rows a workbook shows; aborting ends the reader and rejects with an AbortError. */
export function parseWorkbook(request: WorkbookRequest, signal: AbortSignal): Promise<SheetPreview[]> {
  if (typeof Worker === 'undefined') {
    // No workers (unit tests under jsdom): read here.
    return import('./readWorkbook').then((m) => m.readWorkbook(request));
  }
  return runWorkerJob<WorkbookRequest, SheetPreview[]>(workbookWorker, request, {
    signal,
    timeoutMs: SHEET_READ_DEADLINE_MS,
    transfer: [request.bytes.buffer],
  });
}
