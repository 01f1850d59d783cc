import { wasmConverter } from '../common/wasmConverter';
import { convertDoc, msdocModuleUrl, type MsdocRendered } from './msdocWasm';

/**
 * Longest a conversion may run. The converter's own budget stops runaway work
 * long before this on any file it can read; the deadline ends what slips past it.
 */
export const DOC_DEADLINE_MS = 60_000;

const msdoc = wasmConverter<Uint8Array, MsdocRendered>({
  url: msdocModuleUrl,
  worker: () => new Worker(new URL('./msdoc.worker.ts', import.meta.url), { type: 'module' }),
  deadlineMs: DOC_DEADLINE_MS,
});

/** Converts off the interface thread; aborting ends the worker. The bytes are handed to the worker. */
export async function convertDocOffThread(module: WebAssembly.Module, bytes: Uint8Array, signal: AbortSignal): Promise<MsdocRendered> {
  if (typeof Worker === 'undefined') {
    // No workers (unit tests under jsdom): convert here.
    return convertDoc(module, bytes);
  }
  return msdoc.convert(module, bytes, { signal, transfer: [bytes.buffer] });
}
