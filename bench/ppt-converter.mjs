#!/usr/bin/env node
// PowerPoint converter figures per file: the WebAssembly module in node (called as the page
// calls it: every slide converted in one call), msppt2svg natively, and LibreOffice headless
// converting the same file to PDF, cold (a fresh profile) and warm (the profile reused).
// Median of --runs; figures only, no pass or fail.
// usage: node bench/ppt-converter.mjs --wasm MODULE [--native MSPPT2SVG] [--runs N] FILE...
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';

const args = process.argv.slice(2);
const opt = (name) => {
  const i = args.indexOf(name);
  return i >= 0 ? args.splice(i, 2)[1] : undefined;
};
const wasmPath = opt('--wasm');
const native = opt('--native');
const runs = Number(opt('--runs') ?? 3);
const files = args;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (t0) => Number(process.hrtime.bigint() - t0) / 1e6;

const module = wasmPath ? await WebAssembly.compile(readFileSync(wasmPath)) : null;
function wasmConvert(bytes) {
  const api = new WebAssembly.Instance(module, {
    env: { emscripten_notify_memory_growth: () => {} },
    wasi_snapshot_preview1: { proc_exit: (c) => { throw new Error(`abort ${c}`); } },
  }).exports;
  api._initialize?.();
  const ptr = api.msppt_alloc(bytes.length);
  new Uint8Array(api.memory.buffer, ptr, bytes.length).set(bytes);
  const status = api.msppt_convert(ptr, bytes.length);
  const html = status === 0 ? new TextDecoder().decode(new Uint8Array(api.memory.buffer, api.msppt_html() >>> 0, api.msppt_html_len() >>> 0)) : '';
  api.msppt_free_result();
  return html.split('\f').length - 1;
}

function soffice(file, profile) {
  const out = mkdtempSync(join(tmpdir(), 'ppt-bench-'));
  const t0 = process.hrtime.bigint();
  spawnSync('soffice', ['--headless', `-env:UserInstallation=file://${profile}`, '--convert-to', 'pdf', '--outdir', out, file], { stdio: 'ignore' });
  const t = ms(t0);
  rmSync(out, { recursive: true, force: true });
  return t;
}

const hasSoffice = spawnSync('sh', ['-c', 'command -v soffice'], { stdio: 'ignore' }).status === 0;
console.log('file                      slides  wasm ms  native ms  LO cold ms  LO warm ms  LO cold / wasm');
for (const file of files) {
  const bytes = new Uint8Array(readFileSync(file));
  let slides = 0;
  const wasm = [];
  for (let r = 0; module && r < runs; r++) {
    const t0 = process.hrtime.bigint();
    slides = wasmConvert(bytes);
    wasm.push(ms(t0));
  }
  const nat = [];
  for (let r = 0; native && r < runs; r++) {
    const t0 = process.hrtime.bigint();
    spawnSync(native, [file], { stdio: 'ignore' });
    nat.push(ms(t0));
  }
  let cold = NaN, warm = NaN;
  if (hasSoffice) {
    const profile = mkdtempSync(join(tmpdir(), 'ppt-bench-profile-'));
    cold = soffice(file, profile);
    warm = soffice(file, profile);
    rmSync(profile, { recursive: true, force: true });
  }
  const w = wasm.length ? median(wasm) : NaN;
  const n = nat.length ? median(nat) : NaN;
  const f = (v) => (Number.isFinite(v) ? v.toFixed(1) : '-').padStart(10);
  console.log(`${basename(file).padEnd(24)} ${String(slides).padStart(7)} ${f(w)} ${f(n)} ${f(cold)}  ${f(warm)}  ${(cold / w).toFixed(0).padStart(12)}x`);
}
