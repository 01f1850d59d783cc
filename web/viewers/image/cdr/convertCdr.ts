// A CorelDRAW drawing to SVG pages: the container scan on this thread, the conversion in a
// worker of its own (cdr2svg.wasm under a WASI shim) with a time limit and cancellation.
import { isAbort } from '../../common/viewerError';
import { WorkerJobTimeout, runWorkerJob } from '../../common/workerJob';
import { scanCdrContainer } from './container';
import type { CdrWorkerAnswer, CdrWorkerRequest } from './protocol';

export const CDR_CONVERT_TIMEOUT_MS = 30_000;
export const CDR_WASM_PATH = './wasm/cdr2svg.wasm';

export type CdrConvertErrorCode = 'aborted' | 'timeout' | 'unsupported' | 'parse-failed' | 'runtime';

export class CdrConvertError extends Error {
  override name = 'CdrConvertError';
  constructor(
    readonly code: CdrConvertErrorCode,
    message: string,
  ) {
    super(message);
  }
}

export interface CdrPage {
  svg: string;
  /** CSS pixels; 0 when the page declares no size. */
  width: number;
  height: number;
  /** The drawing uses bitmap fills the converter cannot draw. */
  incomplete?: true;
  /** Container entry holding this page's preview picture. */
  previewName?: string;
}

export interface CdrConvertOptions {
  timeoutMs?: number;
  signal?: AbortSignal;
  /** The worker to run in; the real conversion worker unless a test gives another. */
  createWorker?: () => Worker;
}

export const CDR_WORKER_MESSAGES = {
  noWorker: '当前环境无法创建解析 Worker',
  workerFailed: 'CDR 解析 Worker 异常',
} as const;

const aborted = () => new CdrConvertError('aborted', 'CDR_CONVERT_ABORTED');

const conversionWorker = () => new Worker(new URL('./cdr.worker.ts', import.meta.url), { type: 'module' });

class WorkerCreationFailed extends Error {}

/** Every page of the drawing, or a `CdrConvertError`. The file's bytes go to the worker. */
export async function convertCdr(file: Blob, options: CdrConvertOptions = {}): Promise<CdrPage[]> {
  const { signal, timeoutMs = CDR_CONVERT_TIMEOUT_MS, createWorker = conversionWorker } = options;
  if (signal?.aborted) throw aborted();
  const bytes = await file.arrayBuffer();
  if (signal?.aborted) throw aborted();
  // Before the bytes are handed over.
  const scan = scanCdrContainer(new Uint8Array(bytes));
  const request: CdrWorkerRequest = { bytes, wasmUrl: new URL(CDR_WASM_PATH, document.baseURI).href };

  let answer: CdrWorkerAnswer;
  try {
    answer = await runWorkerJob<CdrWorkerRequest, CdrWorkerAnswer>(
      () => {
        try {
          return createWorker();
        } catch (error) {
          throw new WorkerCreationFailed(error instanceof Error && error.message ? error.message : CDR_WORKER_MESSAGES.noWorker);
        }
      },
      request,
      { signal, timeoutMs, transfer: [bytes], failureMessage: CDR_WORKER_MESSAGES.workerFailed },
    );
  } catch (error) {
    if (isAbort(error)) throw aborted();
    if (error instanceof WorkerJobTimeout) throw new CdrConvertError('timeout', 'CDR_CONVERT_TIMEOUT');
    const message = error instanceof Error && error.message ? error.message : CDR_WORKER_MESSAGES.workerFailed;
    throw new CdrConvertError('runtime', message);
  }

  if (answer.ok) {
    return answer.pages.map((page, index) => {
      const record: CdrPage = { svg: page.svg, width: page.width, height: page.height };
      if (scan.hasColorBitmap) {
        record.incomplete = true;
        const preview = scan.previews[index];
        if (preview !== undefined) record.previewName = preview;
      }
      return record;
    });
  }
  if (answer.kind === 'exit') {
    throw new CdrConvertError(answer.code === 3 ? 'unsupported' : 'parse-failed', answer.detail);
  }
  throw new CdrConvertError('runtime', answer.message);
}

export const CDR_MESSAGES = {
  unsupported: '无法解析该 CorelDRAW 文件：可能不是有效的 CDR，或版本超出解析库支持范围（当前支持 CDR 1–23）。',
  parseFailed: '无法解析该 CorelDRAW 文件（文件结构异常，或含暂不支持的对象）。',
  timeout: 'CorelDRAW 文件解析超时（文件可能过大或结构异常）。',
  noWasmFeature: '当前浏览器不支持 CorelDRAW 解析所需的 WebAssembly 特性，请升级 Chrome / Edge / Safari 后重试。',
  failed: 'CorelDRAW 解析失败，请重试或更换文件。',
  empty: '此 CorelDRAW 文件没有可显示的页面',
  bitmapFill: '该文件使用了位图填充（照片 / 纹理），当前引擎无法完整渲染，可能缺少色块或背景。',
  previewShown: ' 当前显示文件内嵌预览图，分辨率有限。',
  showPreview: '查看内嵌预览',
  showVector: '返回矢量视图',
} as const;

/** How a failed conversion is worded for the person. */
export function cdrFailureMessage(error: unknown): string {
  if (error instanceof CdrConvertError) {
    if (error.code === 'unsupported') return CDR_MESSAGES.unsupported;
    if (error.code === 'parse-failed') return CDR_MESSAGES.parseFailed;
    if (error.code === 'timeout') return CDR_MESSAGES.timeout;
  }
  const message = error instanceof Error ? error.message : String(error);
  if (/exnref|invalid value type|exception/i.test(message)) return CDR_MESSAGES.noWasmFeature;
  return CDR_MESSAGES.failed;
}
