import { runWorkerJob } from '../common/workerJob';

export const DWG_FAILED = 'DWG→DXF 转档失败';
// A hostile drawing must not keep the converter busy for ever.
const DWG_TIME_BUDGET_MS = 120_000;

/** A loaded converter: DWG bytes in, DXF bytes out. */
export interface DwgConverter {
  convertDwgToDxf(dwg: Uint8Array): Uint8Array | Promise<Uint8Array>;
}

/** The converter in a worker of its own, one per conversion, ended with it (or on abort). */
export function workerDwgConverter(signal?: AbortSignal): DwgConverter {
  return {
    convertDwgToDxf: (dwg) =>
      runWorkerJob<Uint8Array, Uint8Array>(() => new Worker(new URL('./dwg.worker.ts', import.meta.url), { type: 'module' }), dwg, {
        signal,
        timeoutMs: DWG_TIME_BUDGET_MS,
        transfer: [dwg.buffer],
      }),
  };
}

/** DWG bytes to DXF text; bytes the converter leaves undecodable become blanks. */
export async function dwgBytesToDxfText(bytes: Uint8Array, converter?: DwgConverter, signal?: AbortSignal): Promise<string> {
  const dxf = await (converter ?? workerDwgConverter(signal)).convertDwgToDxf(bytes);
  if (!dxf || dxf.length === 0) throw new Error(DWG_FAILED);
  return new TextDecoder('utf-8').decode(dxf).replace(/\uFFFD/g, ' ');
}
