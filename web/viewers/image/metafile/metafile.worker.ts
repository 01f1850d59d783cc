import { serveWasmJob } from '../../common/wasmConverter';
import { convertMetafileBytes, type MetafileConverted } from './metafileWasm';

serveWasmJob<Uint8Array, MetafileConverted>((module, bytes) => ({ value: convertMetafileBytes(module, bytes) }));
