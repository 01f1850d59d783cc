// Reads the head of a delimited text file off the interface thread.
import { serveWorkerJob } from '../common/workerJob';
import { readCsvHead, type CsvHead, type CsvRequest } from './csvRead';

serveWorkerJob<CsvRequest, CsvHead>(async (request) => ({ value: await readCsvHead(request) }));
