// Messages between convertCdr and the conversion worker (one request, one answer per worker).

export interface CdrWorkerRequest {
  /** The drawing, transferred. */
  bytes: ArrayBuffer;
  /** Absolute URL of the converter module. */
  wasmUrl: string;
}

export interface CdrWorkerPage {
  svg: string;
  width: number;
  height: number;
}

export type CdrWorkerAnswer =
  | { ok: true; pages: CdrWorkerPage[] }
  | { ok: false; kind: 'exit'; code: number; detail: string }
  | { ok: false; kind: 'runtime'; message: string };
