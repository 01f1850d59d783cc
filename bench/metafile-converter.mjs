// Metafile converter beside LibreOffice, per corpus file: whether our drawing has content, a
// coarse structural similarity of the two renderings (chromium drawing our SVG; LibreOffice's
// PDF through pdftoppm; both at one scale, trimmed to their ink, scaled to 128 x 128 grey, mean SSIM over
// 8 x 8 windows: 1 identical, about 0 unrelated), and the conversion times: ours natively and
// as WebAssembly in node (median of RUNS, parse and SVG, in process), LibreOffice's headless conversion of that one file.
// usage: node bench/metafile-converter.mjs --native TOOL --wasm MODULE --out DIR [--runs N] FILE...
import { spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync, existsSync, rmSync } from 'node:fs';
import { basename, join, resolve } from 'node:path';

const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(name);
  if (i < 0) return fallback;
  const [value] = args.splice(i, 2).slice(1);
  return value;
};
const native = opt('--native');
const wasmPath = opt('--wasm');
const out = resolve(opt('--out', 'build/bench/metafile'));
const runs = Number(opt('--runs', '3'));
const files = args;
if (!native || !wasmPath || files.length === 0) {
  console.error('usage: metafile-converter.mjs --native TOOL --wasm MODULE --out DIR [--runs N] FILE...');
  process.exit(2);
}
rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
};
const ms = (start) => Number(process.hrtime.bigint() - start) / 1e6;
const run = (cmd, argv, options = {}) => spawnSync(cmd, argv, { encoding: 'buffer', maxBuffer: 1 << 30, ...options });

// ---------------------------------------------------------------- WebAssembly in node
const module = await WebAssembly.compile(readFileSync(wasmPath));
// The code-page hook the page gives the module, through node's own decoders.
const decoders = new Map();
function decodeChar(codePage, bytes, length) {
  if (!decoders.has(codePage)) {
    let d = null;
    try {
      d = new TextDecoder(codePage === 936 ? 'gbk' : codePage === 932 ? 'shift_jis' : codePage === 950 ? 'big5' : codePage === 949 ? 'euc-kr' : `windows-${codePage}`, { fatal: true });
    } catch {
      d = null;
    }
    decoders.set(codePage, d);
  }
  const d = decoders.get(codePage);
  if (!d) return 0xfffd;
  try {
    const t = d.decode(length === 2 ? Uint8Array.of((bytes >> 8) & 0xff, bytes & 0xff) : Uint8Array.of(bytes & 0xff));
    return t.length === 1 ? t.charCodeAt(0) : 0xfffd;
  } catch {
    return 0xfffd;
  }
}
function convertWasm(bytes) {
  const instance = new WebAssembly.Instance(module, {
    env: { emscripten_notify_memory_growth: () => {}, velarix_decode_char: decodeChar },
    wasi_snapshot_preview1: { proc_exit: (code) => { throw new Error(`abort ${code}`); } },
  });
  const api = instance.exports;
  api._initialize?.();
  const ptr = api.metafile_alloc(bytes.length);
  new Uint8Array(api.memory.buffer, ptr, bytes.length).set(bytes);
  const status = api.metafile_convert(ptr, bytes.length);
  const len = api.metafile_html_len() >>> 0;
  api.metafile_free_result();
  return status === 0 ? len : -1;
}

// ---------------------------------------------------------------- similarity
function grey(png) {
  const r = run('convert', [png, '-background', 'white', '-flatten', '-fuzz', '4%', '-trim', '+repage',
    '-resize', '128x128!', '-colorspace', 'gray', '-depth', '8', 'gray:-']);
  if (r.status !== 0 || r.stdout.length !== 128 * 128) return null;
  return r.stdout;
}

function ssim(a, b) {
  const C1 = (0.01 * 255) ** 2, C2 = (0.03 * 255) ** 2;
  let sum = 0, n = 0;
  for (let y = 0; y + 8 <= 128; y += 4) {
    for (let x = 0; x + 8 <= 128; x += 4) {
      let ma = 0, mb = 0;
      for (let j = 0; j < 8; j++) for (let i = 0; i < 8; i++) ma += a[(y + j) * 128 + x + i], mb += b[(y + j) * 128 + x + i];
      ma /= 64, mb /= 64;
      let va = 0, vb = 0, cov = 0;
      for (let j = 0; j < 8; j++) {
        for (let i = 0; i < 8; i++) {
          const da = a[(y + j) * 128 + x + i] - ma, db = b[(y + j) * 128 + x + i] - mb;
          va += da * da, vb += db * db, cov += da * db;
        }
      }
      va /= 63, vb /= 63, cov /= 63;
      sum += ((2 * ma * mb + C1) * (2 * cov + C2)) / ((ma * ma + mb * mb + C1) * (va + vb + C2));
      n++;
    }
  }
  return sum / n;
}

// ---------------------------------------------------------------- per file
const profile = join(out, 'profile');
const rows = [];
for (const file of files) {
  const name = basename(file);
  const bytes = readFileSync(file);
  const row = { name, content: false, similarity: NaN, native: NaN, wasm: NaN, lo: NaN, note: '' };

  // Ours, natively (median inside the tool: no process start counted) and in WebAssembly.
  const converted = run(native, [file]);
  const svg = converted.status === 0 ? converted.stdout : null;
  row.native = Number(run(native, ['--time', String(runs), file]).stdout.toString());
  const info = run(native, ['--info', file]).stdout.toString();
  row.content = /content yes/.test(info);
  const wtimes = [];
  for (let i = 0; i < runs; i++) {
    const t = process.hrtime.bigint();
    if (convertWasm(bytes) < 0) row.note = 'wasm failed';
    wtimes.push(ms(t));
  }
  row.wasm = median(wtimes);

  // LibreOffice: one cold-profile-warm conversion of this file alone.
  const t = process.hrtime.bigint();
  run('timeout', ['120', 'soffice', '--headless', `-env:UserInstallation=file://${profile}`, '--convert-to', 'pdf', '--outdir', out, file]);
  row.lo = ms(t);
  const pdf = join(out, name.replace(/\.[^.]+$/, '.pdf'));
  if (!existsSync(pdf)) {
    row.note = 'LibreOffice made no PDF';
    rows.push(row);
    continue;
  }
  // Both drawn at one scale that brings the longest side near 800 px, so that small pictures
  // are compared by their shapes, not by their anti-aliasing.
  const size = svg ? /width="([\d.]+)" height="([\d.]+)"/.exec(svg.toString('utf8', 0, 400)) : null;
  const natW = Number(size?.[1] ?? 800), natH = Number(size?.[2] ?? 600);
  const k = Math.min(8, Math.max(1, 800 / Math.max(natW, natH)));
  run('pdftoppm', ['-r', String(Math.round(96 * k)), '-png', '-singlefile', pdf, join(out, `${name}.lo`)]);

  if (svg) {
    const svgPath = join(out, `${name}.svg`);
    writeFileSync(svgPath, svg);
    const w = Math.max(16, Math.min(4000, Math.ceil(natW * k)));
    const h = Math.max(16, Math.min(4000, Math.ceil(natH * k)));
    const page = join(out, `${name}.html`);
    writeFileSync(page, `<!DOCTYPE html><style>html,body{margin:0;background:#fff}img{display:block;width:${w}px;height:${h}px}</style><img src="${basename(svgPath)}">`);
    run('timeout', ['60', 'chromium', '--headless', '--no-sandbox', '--disable-gpu', '--hide-scrollbars',
      // Headless chromium's view is smaller than its window: room to spare, trimmed later.
      `--window-size=${w + 40},${h + 160}`, `--screenshot=${join(out, `${name}.ours.png`)}`, `file://${page}`]);
    const a = grey(join(out, `${name}.ours.png`));
    const b = grey(join(out, `${name}.lo.png`));
    if (a && b) row.similarity = ssim(a, b);
    else row.note = a ? 'LibreOffice page blank' : 'our picture blank';
  } else {
    row.note = 'conversion failed';
  }
  rows.push(row);
}

const fmt = (v, d = 1) => (Number.isFinite(v) ? v.toFixed(d) : '-');
console.log(`${'file'.padEnd(32)} content  similarity  native ms  wasm ms  LibreOffice ms  wasm/LO`);
for (const r of rows) {
  console.log(`${r.name.padEnd(32)} ${(r.content ? 'yes' : 'NO').padEnd(8)} ${fmt(r.similarity, 3).padStart(10)}  ${fmt(r.native).padStart(9)}  ${fmt(r.wasm).padStart(7)}  ${fmt(r.lo, 0).padStart(14)}  ${fmt(r.wasm / r.lo, 4).padStart(7)}  ${r.note}`);
}
const withContent = rows.filter((r) => r.content).length;
console.log(`files with content: ${withContent} of ${rows.length} (${fmt((100 * withContent) / rows.length, 0)} %)`);
console.log(`similarity median: ${fmt(median(rows.map((r) => r.similarity).filter(Number.isFinite)), 3)}`);
console.log(`median ms: native ${fmt(median(rows.map((r) => r.native)))}, wasm ${fmt(median(rows.map((r) => r.wasm)))}, LibreOffice ${fmt(median(rows.map((r) => r.lo)), 0)}`);
console.log(`images: ${out}`);
