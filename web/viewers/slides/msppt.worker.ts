import { serveWasmJob } from '../common/wasmConverter';
import { convertPpt, type PptConverted } from './mspptWasm';

serveWasmJob<Uint8Array, PptConverted>((module, bytes) => {
  const value = convertPpt(module, bytes);
  // The pictures are copies of their own; hand them over instead of copying again.
  return { value, transfer: value.pictures.map((p) => p.data.buffer) };
});
