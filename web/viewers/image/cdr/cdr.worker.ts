// One CorelDRAW conversion: cdr2svg.wasm run as a command under a WASI shim, the drawing as
// /input.cdr in an in-memory directory, standard output read as the multi-page stream.
import { ConsoleStdout, File, OpenFile, PreopenDirectory, WASI } from '@bjorn3/browser_wasi_shim';
import { serveWorkerJob } from '../../common/workerJob';
import { svgIntrinsicSize } from '../svgSize';
import { readMultiPageOutput } from './multiPage';
import type { CdrWorkerAnswer, CdrWorkerRequest } from './protocol';

/** Standard output beyond this is not kept; the conversion then fails. */
export const CDR_OUTPUT_CEILING = 64 * 1024 * 1024;

/** Collects what the module writes, keeping no more than `ceiling` bytes. */
class Collector {
  private chunks: Uint8Array[] = [];
  total = 0;
  constructor(private readonly ceiling: number) {}
  write = (data: Uint8Array) => {
    this.total += data.byteLength;
    // The data is a view of the module's memory: copy what is kept.
    if (this.total <= this.ceiling) this.chunks.push(data.slice());
  };
  get overflowed(): boolean {
    return this.total > this.ceiling;
  }
  bytes(): Uint8Array {
    const out = new Uint8Array(Math.min(this.total, this.ceiling));
    let at = 0;
    for (const chunk of this.chunks) {
      out.set(chunk, at);
      at += chunk.byteLength;
    }
    return out;
  }
}

async function compile(url: string): Promise<WebAssembly.Module> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`无法加载 CDR 解析引擎（HTTP ${response.status}）`);
  return WebAssembly.compile(await response.arrayBuffer());
}

export async function runConversion({ bytes, wasmUrl }: CdrWorkerRequest): Promise<CdrWorkerAnswer> {
  try {
    const module = await compile(wasmUrl);
    const stdout = new Collector(CDR_OUTPUT_CEILING);
    const stderr = new Collector(64 * 1024);
    const fds = [
      new OpenFile(new File(new Uint8Array(0))),
      new ConsoleStdout(stdout.write),
      new ConsoleStdout(stderr.write),
      new PreopenDirectory('/', new Map([['input.cdr', new File(new Uint8Array(bytes), { readonly: true })]])),
    ];
    const wasi = new WASI(['cdr2svg', '/input.cdr'], [], fds, { debug: false });
    const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi.wasiImport });
    const status = wasi.start(instance as unknown as Parameters<WASI['start']>[0]);
    const detail = new TextDecoder('utf-8').decode(stderr.bytes());
    if (status === 3 || status === 4) return { ok: false, kind: 'exit', code: status, detail };
    if (status !== 0) return { ok: false, kind: 'runtime', message: detail || `解析引擎异常退出（code ${status}）` };
    if (stdout.overflowed) return { ok: false, kind: 'runtime', message: '转换结果过大，已中止预览' };
    const pages = readMultiPageOutput(stdout.bytes()).map((svg) => ({ svg, ...svgIntrinsicSize(svg) }));
    return { ok: true, pages };
  } catch (error) {
    return { ok: false, kind: 'runtime', message: error instanceof Error ? error.message : String(error) };
  }
}

serveWorkerJob<CdrWorkerRequest, CdrWorkerAnswer>(async (request) => ({ value: await runConversion(request) }));
