import { serveWasmJob } from '../common/wasmConverter';
import { convertDoc, type MsdocRendered } from './msdocWasm';

serveWasmJob<Uint8Array, MsdocRendered>((module, bytes) => {
  const value = convertDoc(module, bytes);
  // The attachments are copies of their own; hand them over instead of copying again.
  return { value, transfer: value.attachments.flatMap((a) => (a.data ? [a.data.buffer] : [])) };
});
