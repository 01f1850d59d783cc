// DWG → DXF with dwgdxf's WebAssembly module, served from our own assets: nothing is fetched
// from anywhere else.
import init, { convertDwgToDxf } from '../../node_modules/dwgdxf/dist/wasm/dwgdxf.js';
import wasmUrl from '../../node_modules/dwgdxf/dist/wasm/dwgdxf_bg.wasm?url';
import { serveWorkerJob } from '../common/workerJob';

serveWorkerJob<Uint8Array, Uint8Array>(async (dwg) => {
  await init({ module_or_path: new URL(wasmUrl, self.location.href) });
  const dxf = convertDwgToDxf(dwg);
  return { value: dxf, transfer: [dxf.buffer as ArrayBuffer] };
});
