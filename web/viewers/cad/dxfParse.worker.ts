// DXF text → drawing model off the interface thread.
import DxfParser from 'dxf-viewer/src/parser/DxfParser.js';
import { serveWorkerJob } from '../common/workerJob';

serveWorkerJob<string, unknown>((text) => ({ value: new DxfParser().parseSync(text) }));
