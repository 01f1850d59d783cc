// cdr2svg.wasm in node's WASI, per corpus drawing: compile once, then the median time of RUNS
// conversions, the pages, the SVG bytes and the module's linear memory at the end (its peak:
// memory only grows).
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync, openSync, closeSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { WASI } from 'node:wasi';

const [wasmPath, corpus] = process.argv.slice(2);
const runs = Number(process.env.RUNS ?? 5);
let t0 = performance.now();
const module = await WebAssembly.compile(readFileSync(wasmPath));
console.log(`cdr-converter: ${wasmPath} (${statSync(wasmPath).size} bytes) compiled in ${(performance.now() - t0).toFixed(1)} ms`);
console.log('file'.padEnd(24), 'bytes'.padStart(10), 'pages'.padStart(6), 'SVG bytes'.padStart(10), 'median ms'.padStart(10), 'memory MiB'.padStart(11));
const dir = mkdtempSync(join(tmpdir(), 'cdr-bench-'));
try {
  for (const name of readdirSync(corpus).filter((n) => n.toLowerCase().endsWith('.cdr')).sort()) {
    const input = readFileSync(join(corpus, name));
    writeFileSync(join(dir, 'input.cdr'), input);
    const times = [];
    let memory = 0;
    let status = 0;
    for (let i = 0; i < runs; i++) {
      const out = openSync(join(dir, 'out'), 'w');
      const wasi = new WASI({ version: 'preview1', args: ['cdr2svg', '/input.cdr'], preopens: { '/': dir }, stdout: out, returnOnExit: true });
      t0 = performance.now();
      const instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wasi.wasiImport });
      status = wasi.start(instance);
      times.push(performance.now() - t0);
      memory = instance.exports.memory.buffer.byteLength;
      closeSync(out);
    }
    const output = readFileSync(join(dir, 'out'));
    const pages = /PAGES (\d+)/.exec(output.subarray(0, 40).toString())?.[1] ?? '—';
    times.sort((a, b) => a - b);
    console.log(
      name.padEnd(24), String(input.length).padStart(10), String(pages).padStart(6), String(output.length).padStart(10),
      times[Math.floor(times.length / 2)].toFixed(1).padStart(10), (memory / 1048576).toFixed(1).padStart(11), status ? `status ${status}` : '',
    );
  }
} finally {
  rmSync(dir, { recursive: true, force: true });
}
