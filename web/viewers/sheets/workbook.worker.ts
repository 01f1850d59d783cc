import { serveWorkerJob } from '../common/workerJob';
import { readWorkbook, type WorkbookRequest } from './readWorkbook';
import type { SheetPreview } from '../common/SpreadsheetTable';

serveWorkerJob<WorkbookRequest, SheetPreview[]>(async (request) => ({ value: await readWorkbook(request) }));
