// DWG → DXF with dwgdxf's WebAssembly module in node: time per corpus file (median of RUNS),
// bytes in and out. Figures only. LibreDWG's dwg2dxf would be the side-by-side reference, but
// Debian 12 has no libredwg-tools package; the figures stand alone.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('..', import.meta.url));
const wasmDir = join(root, 'web/node_modules/dwgdxf/dist/wasm');
const { initSync, convertDwgToDxf } = await import(join(wasmDir, 'dwgdxf.js'));
const runs = Number(process.env.RUNS ?? 5);
const corpus = process.argv[2] ?? join(root, '../shared/corpus/dwg');

let t0 = performance.now();
initSync({ module: readFileSync(join(wasmDir, 'dwgdxf_bg.wasm')) });
console.log(`dwg-converter: module instantiated in ${(performance.now() - t0).toFixed(1)} ms`);
console.log('file'.padEnd(28), 'DWG bytes'.padStart(10), 'DXF bytes'.padStart(10), 'median ms'.padStart(10));
for (const name of readdirSync(corpus).filter((n) => n.toLowerCase().endsWith('.dwg')).sort()) {
  const dwg = new Uint8Array(readFileSync(join(corpus, name)));
  const times = [];
  let out = null;
  let failure = null;
  for (let i = 0; i < runs; i++) {
    t0 = performance.now();
    try {
      out = convertDwgToDxf(dwg);
    } catch (error) {
      failure = String(error).slice(0, 60);
      break;
    }
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  const median = times.length ? times[Math.floor(times.length / 2)].toFixed(1) : '—';
  console.log(name.padEnd(28), String(dwg.length).padStart(10), String(out?.length ?? 0).padStart(10), median.padStart(10), failure ? `refused: ${failure}` : '');
}
