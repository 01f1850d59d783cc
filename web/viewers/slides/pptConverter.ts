import { wasmConverter } from '../common/wasmConverter';
import { convertPpt, mspptModuleUrl, type PptConverted } from './mspptWasm';

/**
 * Longest a conversion may run. The converter's own budget stops runaway work long before
 * this on any file it can read; the deadline ends what slips past it.
 */
export const PPT_DEADLINE_MS = 60_000;

const msppt = wasmConverter<Uint8Array, PptConverted>({
  url: mspptModuleUrl,
  worker: () => new Worker(new URL('./msppt.worker.ts', import.meta.url), { type: 'module' }),
  deadlineMs: PPT_DEADLINE_MS,
});

/** Converts off the interface thread; aborting ends the worker. The bytes are handed to the worker. */
export async function convertPptOffThread(module: WebAssembly.Module, bytes: Uint8Array, signal: AbortSignal): Promise<PptConverted> {
  if (typeof Worker === 'undefined') {
    // No workers (unit tests under jsdom): convert here.
    return convertPpt(module, bytes);
  }
  return msppt.convert(module, bytes, { signal, transfer: [bytes.buffer] });
}
