#!/usr/bin/env node
// Word converter figures: the WebAssembly module in node (called as the page calls it),
// msdoc2html natively, and antiword's text extraction, each in its own process, median of
// --runs. Peak memory is the process's max RSS, plus the module's linear memory after the
// conversion. Figures only: antiword extracts text while we render HTML, so no ratio is a
// pass or a fail.
// usage: node bench/doc-converter.mjs [--wasm MODULE] [--native MSDOC2HTML] [--antiword BIN]
//          [--runs N] [--expect TEXT] FILE...
//        node bench/doc-converter.mjs --wasm-once MODULE FILE [TEXT]   (one conversion; JSON)
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const GNU_TIME = '/usr/bin/time';

// The same imports and calls as web/viewers/doc/msdocWasm.ts.
async function wasmOnce(modulePath, file, expect) {
  const bytes = new Uint8Array(readFileSync(file));
  const t0 = process.hrtime.bigint();
  const module = await WebAssembly.compile(readFileSync(modulePath));
  const t1 = process.hrtime.bigint();
  const imports = {
    env: {
      emscripten_notify_memory_growth: () => {},
      velarix_decode_char: (codePage, bytes, length) => {
        const labels = { 932: 'shift_jis', 936: 'gbk', 949: 'euc-kr', 950: 'big5', 10000: 'macintosh' };
        const input = length === 2 ? Uint8Array.of(bytes >> 8, bytes & 0xff) : Uint8Array.of(bytes);
        const text = new TextDecoder(labels[codePage] ?? `windows-${codePage}`).decode(input);
        return text.length === 1 ? text.charCodeAt(0) : 0xfffd;
      },
    },
    wasi_snapshot_preview1: {
      proc_exit: (code) => {
        throw new Error(`converter aborted (${code})`);
      },
    },
  };
  const instance = new WebAssembly.Instance(module, imports);
  const api = instance.exports;
  api._initialize?.();
  const ptr = api.msdoc_alloc(bytes.length);
  if (ptr === 0) throw new Error('out of memory');
  new Uint8Array(api.memory.buffer, ptr, bytes.length).set(bytes);
  const status = api.msdoc_convert(ptr, bytes.length);
  const utf8 = new TextDecoder('utf-8');
  const text = (at, length) => utf8.decode(new Uint8Array(api.memory.buffer, at, length));
  const result = { linearBytes: api.memory.buffer.byteLength };
  try {
    if (status !== 0) {
      result.error = text(api.msdoc_error(), api.msdoc_error_len());
    } else {
      const html = text(api.msdoc_html(), api.msdoc_html_len());
      text(api.msdoc_css(), api.msdoc_css_len());
      result.htmlChars = html.length;
      if (expect) result.found = html.includes(expect);
    }
  } finally {
    api.msdoc_free_result();
  }
  const t2 = process.hrtime.bigint();
  result.compileMs = Number(t1 - t0) / 1e6;
  result.convertMs = Number(t2 - t1) / 1e6;
  result.maxRssKb = process.resourceUsage().maxRSS;
  return result;
}

// Wall time and max RSS of one command, its output discarded.
async function measure(cmd, args) {
  if (existsSync(GNU_TIME)) {
    const dir = mkdtempSync(join(tmpdir(), 'doc-bench-'));
    try {
      const rssFile = join(dir, 'rss');
      const t0 = process.hrtime.bigint();
      const r = spawnSync(GNU_TIME, ['-f', '%M', '-o', rssFile, cmd, ...args], {
        stdio: ['ignore', 'ignore', 'pipe'],
        maxBuffer: 1 << 20,
      });
      const ms = Number(process.hrtime.bigint() - t0) / 1e6;
      const lines = readFileSync(rssFile, 'utf8').trim().split('\n');
      return { ms, rssKb: Number(lines.at(-1)), code: r.status, stderr: String(r.stderr) };
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }
  // No GNU time: poll the high-water mark while the process runs (may miss its last moments).
  return new Promise((resolve) => {
    const t0 = process.hrtime.bigint();
    const child = spawn(cmd, args, { stdio: ['ignore', 'ignore', 'pipe'] });
    let stderr = '';
    let rssKb = 0;
    let done = false;
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', (e) => (stderr += e.message));
    const poll = () => {
      if (done) return;
      try {
        const m = /VmHWM:\s+(\d+)/.exec(readFileSync(`/proc/${child.pid}/status`, 'utf8'));
        if (m) rssKb = Math.max(rssKb, Number(m[1]));
      } catch {
        // Gone between the check and the read.
      }
      setTimeout(poll, 1);
    };
    poll();
    child.on('close', (code) => {
      done = true;
      resolve({ ms: Number(process.hrtime.bigint() - t0) / 1e6, rssKb, code, stderr });
    });
  });
}

function median(values) {
  const v = values.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (v.length === 0) return NaN;
  return v.length % 2 ? v[(v.length - 1) / 2] : (v[v.length / 2 - 1] + v[v.length / 2]) / 2;
}

function parseArgs(argv) {
  const opts = { runs: 3, files: [] };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--wasm') opts.wasm = value();
    else if (a === '--native') opts.native = value();
    else if (a === '--antiword') opts.antiword = value();
    else if (a === '--runs') opts.runs = Math.max(1, Number(value()) || 1);
    else if (a === '--expect') opts.expect = value();
    else opts.files.push(a);
  }
  return opts;
}

async function benchFile(file, opts, notes) {
  const name = basename(file);
  const row = { name, bytes: statSync(file).size, wasm: [], native: [], antiword: [] };
  for (let run = 0; run < opts.runs; run++) {
    // Interleaved, so a slow moment of the machine spreads over all three.
    if (opts.wasm) {
      const args = [fileURLToPath(import.meta.url), '--wasm-once', opts.wasm, file];
      if (opts.expect) args.push(opts.expect);
      const r = spawnSync(process.execPath, args, { encoding: 'utf8', maxBuffer: 1 << 20 });
      let res;
      try {
        res = JSON.parse(r.stdout);
      } catch {
        res = { error: `node exited ${r.status}: ${r.stderr.trim().split('\n').at(-1)}` };
      }
      row.wasm.push(res);
    }
    if (opts.native) row.native.push(await measure(opts.native, [file]));
    if (opts.antiword) row.antiword.push(await measure(opts.antiword, ['-w', '0', file]));
  }
  const firstLine = (s) => s.trim().split('\n')[0].slice(0, 120);
  const wasmError = row.wasm.find((r) => r.error);
  if (wasmError) notes.push(`${name}: wasm: ${wasmError.error}`);
  if (opts.expect && row.wasm.some((r) => r.found === false)) {
    notes.push(`${name}: wasm: HTML lacks "${opts.expect}"`);
  }
  const nativeFail = row.native.find((r) => r.code !== 0);
  if (nativeFail) {
    const message = nativeFail.stderr.replace(`msdoc2html: ${file}: `, '');
    notes.push(`${name}: msdoc2html: ${firstLine(message)}`);
  }
  const awFail = row.antiword.find((r) => r.code !== 0);
  if (awFail) notes.push(`${name}: antiword refused it: ${firstLine(awFail.stderr)}`);
  const ok = (runs) => runs.length > 0 && runs.every((r) => r.code === 0);
  return {
    name,
    bytes: row.bytes,
    wasmOk: row.wasm.length > 0 && row.wasm.every((r) => !r.error),
    wasmFound: row.wasm.every((r) => r.found !== false),
    wasmCompileMs: median(row.wasm.map((r) => r.compileMs)),
    wasmMs: median(row.wasm.map((r) => r.convertMs)),
    wasmLinearMb: median(row.wasm.map((r) => r.linearBytes / 2 ** 20)),
    htmlChars: median(row.wasm.map((r) => r.htmlChars)),
    nodeRssMb: median(row.wasm.map((r) => r.maxRssKb / 1024)),
    nativeOk: ok(row.native),
    nativeMs: median(row.native.map((r) => r.ms)),
    nativeRssMb: median(row.native.map((r) => r.rssKb / 1024)),
    awOk: ok(row.antiword),
    awMs: median(row.antiword.map((r) => r.ms)),
    awRssMb: median(row.antiword.map((r) => r.rssKb / 1024)),
  };
}

function table(header, rows) {
  const widths = header.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
  const line = (cells) =>
    cells.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join('  ');
  console.log(line(header));
  console.log(widths.map((w) => '-'.repeat(w)).join('  '));
  for (const r of rows) console.log(line(r));
}

const fmt = (x, ok = true, digits = 1) => (!ok ? 'failed' : Number.isFinite(x) ? x.toFixed(digits) : '-');
const ratio = (a, b, okA, okB) =>
  okA && okB && Number.isFinite(a) && Number.isFinite(b) && b > 0 ? `${(a / b).toFixed(1)}x` : '-';
const size = (bytes) =>
  bytes >= 2 ** 20 ? `${(bytes / 2 ** 20).toFixed(1)} MiB` : `${(bytes / 1024).toFixed(1)} KiB`;

async function main() {
  const argv = process.argv.slice(2);
  if (argv[0] === '--wasm-once') {
    const [, modulePath, file, expect] = argv;
    console.log(JSON.stringify(await wasmOnce(modulePath, file, expect)));
    return;
  }
  const opts = parseArgs(argv);
  const notes = [];
  const results = [];
  // The expected text is in the generated document only, the first file.
  for (const [i, file] of opts.files.entries()) {
    const expect = i === 0 ? opts.expect : undefined;
    const r = await benchFile(file, { ...opts, expect }, notes);
    results.push(r);
    // A failure on the generated document is a fault; the corpus may hold files we refuse.
    if (expect && ((opts.wasm && !(r.wasmOk && r.wasmFound)) || (opts.native && !r.nativeOk))) {
      process.exitCode = 1;
    }
  }
  const runs = `median of ${opts.runs}`;
  console.log(`\nTime, ms (${runs}; wasm: instantiate, convert, read HTML; compile is lazy in node)`);
  table(
    ['file', 'size', 'HTML', 'wasm', 'wasm compile', 'native', 'antiword', 'native/antiword', 'wasm/native'],
    results.map((r) => [
      r.name,
      size(r.bytes),
      opts.wasm && r.wasmOk && Number.isFinite(r.htmlChars) ? size(r.htmlChars) : '-',
      opts.wasm ? fmt(r.wasmMs, r.wasmOk) : 'skipped',
      opts.wasm ? fmt(r.wasmCompileMs, r.wasmOk) : 'skipped',
      opts.native ? fmt(r.nativeMs, r.nativeOk) : 'skipped',
      opts.antiword ? fmt(r.awMs, r.awOk) : 'skipped',
      ratio(r.nativeMs, r.awMs, r.nativeOk, r.awOk),
      ratio(r.wasmMs, r.nativeMs, r.wasmOk, r.nativeOk),
    ]),
  );
  console.log(`\nPeak memory, MiB (${runs})`);
  table(
    ['file', 'wasm linear', 'node max RSS', 'native max RSS', 'antiword max RSS', 'native/antiword'],
    results.map((r) => [
      r.name,
      opts.wasm ? fmt(r.wasmLinearMb, r.wasmOk) : 'skipped',
      opts.wasm ? fmt(r.nodeRssMb, r.wasmOk) : 'skipped',
      opts.native ? fmt(r.nativeRssMb, r.nativeOk) : 'skipped',
      opts.antiword ? fmt(r.awRssMb, r.awOk) : 'skipped',
      ratio(r.nativeRssMb, r.awRssMb, r.nativeOk, r.awOk),
    ]),
  );
  if (opts.native && !existsSync(GNU_TIME)) {
    notes.push(`no ${GNU_TIME}: max RSS of native and antiword polled from /proc (a lower bound)`);
  }
  if (notes.length) {
    console.log('');
    for (const n of notes) console.log(`note: ${n}`);
  }
}

await main();
