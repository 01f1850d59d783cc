import { serveWorkerJob } from '../common/workerJob';
import type { MessageRecord } from './emlModel';
import { recordFromBytes } from './recordFromBytes';

serveWorkerJob<ArrayBuffer, MessageRecord>(async (bytes) => ({ value: await recordFromBytes(bytes) }));
