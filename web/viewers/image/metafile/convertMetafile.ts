// A WMF, EMF or EMF+ picture (gzip-compressed as .wmz/.emz too) to a sanitised SVG: inflated
// with the image viewer's capped gzip reader, converted in a worker by our own WebAssembly
// converter, then passed through the shared SVG sanitiser before the page sees it.
import { formatBytes } from '../../../shell/limits';
import { wasmConverter } from '../../common/wasmConverter';
import { ViewerError } from '../../common/viewerError';
import { inflateGzipCapped, isInflateCeiling } from '../svgz';
import { convertMetafileBytes, metafileModuleUrl, type MetafileConverted } from './metafileWasm';

/** Ceiling of a compressed metafile once inflated, as for SVGZ. */
export const METAFILE_INFLATED_MAX_BYTES = 32 * 1024 * 1024;
/** Longest a conversion may run; the converter's own budget stops runaway work long before. */
export const METAFILE_DEADLINE_MS = 30_000;

export const METAFILE_MESSAGES = {
  broken: '无法解析该图元文件（WMF/EMF 文件可能已损坏或格式不受支持）。',
  empty: '该图元文件没有可显示的内容。',
  timeout: '图元文件解析超时（文件可能过大或结构异常）。',
  inflateBroken: 'EMZ/WMZ 解压失败（文件可能已损坏）。',
  tooLarge: (cap = METAFILE_INFLATED_MAX_BYTES) => `EMZ/WMZ 解压后体积超过上限（${formatBytes(cap)}），已停止加载。`,
} as const;

const converter = wasmConverter<Uint8Array, MetafileConverted>({
  url: metafileModuleUrl,
  worker: () => new Worker(new URL('./metafile.worker.ts', import.meta.url), { type: 'module' }),
  deadlineMs: METAFILE_DEADLINE_MS,
});

const isGzip = (b: Uint8Array) => b.length >= 3 && b[0] === 0x1f && b[1] === 0x8b && b[2] === 0x08;

/** The metafile's own bytes: gzip is taken off (by its signature) under the ceiling. */
export async function metafileBytes(file: Blob, signal?: AbortSignal, cap = METAFILE_INFLATED_MAX_BYTES): Promise<Uint8Array> {
  const head = new Uint8Array(await file.slice(0, 3).arrayBuffer());
  if (!isGzip(head)) return new Uint8Array(await file.arrayBuffer());
  try {
    return await inflateGzipCapped(file.stream(), cap, signal);
  } catch (error) {
    if (signal?.aborted) throw error;
    throw new ViewerError(isInflateCeiling(error) ? METAFILE_MESSAGES.tooLarge(cap) : METAFILE_MESSAGES.inflateBroken);
  }
}

/** The message for a failed conversion, by what failed. */
export function metafileFailureMessage(error: unknown): string {
  if (error instanceof ViewerError) return error.message;
  if (error instanceof Error && error.name === 'WorkerJobTimeout') return METAFILE_MESSAGES.timeout;
  if (error instanceof Error && /draws nothing/.test(error.message)) return METAFILE_MESSAGES.empty;
  return METAFILE_MESSAGES.broken;
}

export interface RenderedMetafile {
  /** Sanitised SVG document text. */
  svg: string;
  width: number;
  height: number;
  truncated: boolean;
}

/** Converts off the interface thread (in place where there are no workers) and sanitises. */
export async function renderMetafile(file: Blob, signal: AbortSignal): Promise<RenderedMetafile> {
  const bytes = await metafileBytes(file, signal);
  let converted: MetafileConverted;
  try {
    const module = await converter.module();
    converted =
      typeof Worker === 'undefined'
        ? convertMetafileBytes(module, bytes)
        : await converter.convert(module, bytes, { signal, transfer: [bytes.buffer] });
  } catch (error) {
    if (signal.aborted) throw error;
    console.error('[ImageViewer] metafile', error);
    throw new ViewerError(metafileFailureMessage(error));
  }
  const { sanitizeSvgDocument } = await import('../../common/svgSanitizer');
  return { ...converted, svg: sanitizeSvgDocument(converted.svg) };
}
