// Drawing and model viewer timings in headless chromium (SwiftShader WebGL) against
// velarix-serve, beside the libraries alone in the same browser:
//  - DXF: chosen → geometry painted and → text painted, for the largest corpus drawing and a
//    made ~50 MB one; dxf-viewer alone draws in one pass (geometry and text together);
//  - 3D: chosen → first frame for the largest corpus model and a made 1-million-triangle STL,
//    against three.js's loader with one render; frames per second while orbiting;
//  - the CJK font: bytes on the wire and time to fetch it from velarix-serve, and to parse it.
// Figures only. RUNS (default 3) for corpus files; generated files run once.
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync, copyFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, openPage, pickFile, startServer } from '../web/e2e/harness.mjs';
import { buildBare, instrument, median, serveDir } from './docx-benchkit.mjs';

const RUNS = Number(process.env.RUNS || 3);
const CORPUS = fileURLToPath(new URL('../../shared/corpus/', import.meta.url));
const WEB = fileURLToPath(new URL('../web/', import.meta.url));
const CJK_FONT = join(WEB, 'public/fonts/velarix-sans-sc-gbk.otf');
const scratch = mkdtempSync(join(tmpdir(), 'velarix-cad-bench-'));

function largest(folder, pattern) {
  const dir = join(CORPUS, folder);
  return readdirSync(dir)
    .filter((n) => pattern.test(n))
    .map((name) => ({ name, path: join(dir, name), size: statSync(join(dir, name)).size }))
    .sort((a, b) => b.size - a.size)[0];
}

/** ~50 MB of DXF: a grid of short lines with a label every thousand. */
function bigDrawing(path) {
  const parts = ['0\nSECTION\n2\nENTITIES\n'];
  let bytes = 0;
  for (let i = 0; bytes < 50 * 1024 * 1024; i++) {
    const x = i % 1000;
    const y = Math.floor(i / 1000);
    const line = `0\nLINE\n8\n0\n10\n${x}\n20\n${y}\n11\n${x + 0.8}\n21\n${y + 0.5}\n`;
    parts.push(line);
    bytes += line.length;
    if (x === 0) {
      const text = `0\nTEXT\n8\n0\n10\n-60\n20\n${y}\n40\n0.8\n1\n第${y}行 row ${y}\n`;
      parts.push(text);
      bytes += Buffer.byteLength(text);
    }
  }
  parts.push('0\nENDSEC\n0\nEOF\n');
  writeFileSync(path, parts.join(''));
  return { name: 'made-50mb.dxf', path, size: statSync(path).size };
}

/** A binary STL of a 500 × 1000 grid of quads: 1,000,000 triangles on a wavy surface. */
function bigStl(path) {
  const cols = 500;
  const rows = 1000;
  const count = cols * rows * 2;
  const buf = Buffer.alloc(84 + count * 50);
  buf.write('velarix bench surface', 0, 'latin1');
  buf.writeUInt32LE(count, 80);
  const z = (x, y) => Math.sin(x / 20) * Math.cos(y / 30) * 10;
  let o = 84;
  const tri = (a, b, c) => {
    o += 12; // normal left zero: the loader computes none, the material shades flat
    for (const [x, y] of [a, b, c]) {
      buf.writeFloatLE(x, o);
      buf.writeFloatLE(y, o + 4);
      buf.writeFloatLE(z(x, y), o + 8);
      o += 12;
    }
    o += 2;
  };
  for (let y = 0; y < rows; y++) {
    for (let x = 0; x < cols; x++) {
      tri([x, y], [x + 1, y], [x + 1, y + 1]);
      tri([x, y], [x + 1, y + 1], [x, y + 1]);
    }
  }
  writeFileSync(path, buf);
  return { name: 'made-1m-triangles.stl', path, size: buf.length };
}

/** ms from the last file choice until `check` says so and one more frame is painted; null on a failure text. */
async function until(page, check, timeout = 300000) {
  const outcome = await page.waitForFunction(check, null, { timeout, polling: 100 });
  if ((await outcome.jsonValue()) === 'failed') return null;
  return page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(() => r(performance.now() - window.__bench.t0), 0))));
}

const FAILED = () => !!document.querySelector('.viewer-area [role=alert]');
const CAD_GEOMETRY = `(${FAILED})() ? 'failed' : !!document.querySelector('.cad-text-loading') || (!!document.querySelector('[data-testid=cad-canvas] canvas') && !document.querySelector('.cad-viewer .viewer-loading'))`;
const CAD_TEXT = `(${FAILED})() ? 'failed' : !!document.querySelector('[data-testid=cad-canvas] canvas') && !document.querySelector('.cad-viewer .viewer-loading, .cad-text-loading')`;
const MODEL_FRAMED = `(${FAILED})() ? 'failed' : !!document.querySelector('.zoom-fit')`;
const BARE_DONE = `document.getElementById('out').dataset.done === 'failed' ? 'failed' : !!document.getElementById('out').dataset.done`;

/** Frames per second while the pointer drags across the canvas for about `ms`. */
async function orbitFps(page, selector, ms = 3000) {
  const box = await page.locator(selector).boundingBox();
  const cx = box.x + box.width / 2;
  const cy = box.y + box.height / 2;
  await page.evaluate(() => {
    window.__frames = 0;
    const count = () => {
      window.__frames++;
      window.__frameLoop = requestAnimationFrame(count);
    };
    window.__frameLoop = requestAnimationFrame(count);
  });
  await page.mouse.move(cx, cy);
  await page.mouse.down();
  const t0 = Date.now();
  let i = 0;
  while (Date.now() - t0 < ms) {
    await page.mouse.move(cx + Math.sin(i / 10) * box.width * 0.3, cy + Math.cos(i / 13) * box.height * 0.2);
    await page.waitForTimeout(16);
    i++;
  }
  await page.mouse.up();
  const frames = await page.evaluate(() => {
    cancelAnimationFrame(window.__frameLoop);
    return window.__frames;
  });
  return (frames * 1000) / (Date.now() - t0);
}

async function viewerRun(browser, origin, file, checks, orbit, warm) {
  const { page, context } = await openPage(browser, origin);
  try {
    // The viewer's code loaded first, as a second file of the kind would find it.
    await instrument(page, '[data-testid=global-file-input]');
    await pickFile(page, warm);
    await until(page, checks[checks.length - 1]);
    await instrument(page, '[data-testid=global-file-input]');
    await pickFile(page, file.path);
    const times = [];
    for (const check of checks) {
      const t = await until(page, check);
      if (t === null) return null;
      times.push(t);
    }
    const fps = orbit ? await orbitFps(page, orbit) : null;
    return { times, fps, longest: await page.evaluate(() => window.__bench.longest) };
  } finally {
    await context.close();
  }
}

async function bareRun(browser, url, file, orbit, warm) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 800 } });
  page.on('console', (m) => m.type() === 'error' && !/favicon|Failed to load resource/.test(m.text()) && console.error('  (library alone)', m.text().slice(0, 300)));
  page.on('pageerror', (e) => console.error('  (library alone)', String(e).slice(0, 300)));
  try {
    await page.goto(url);
    await instrument(page, '#f');
    await page.setInputFiles('#f', warm);
    await until(page, BARE_DONE);
    await instrument(page, '#f');
    await page.setInputFiles('#f', file.path);
    const t = await until(page, BARE_DONE);
    const fps = orbit && t !== null ? await page.evaluate(() => window.__orbit(3000)) : null;
    return { times: [t], fps, longest: await page.evaluate(() => window.__bench.longest) };
  } finally {
    await page.close();
  }
}

const ms = (x) => (x === null || x === undefined ? 'failed' : `${Math.round(x)} ms`);
const size = (bytes) => `${(bytes / 1024 / 1024).toFixed(1)} MB`;

async function compare(browser, origins, label, file, checks, runs, orbit) {
  const warm = join(CORPUS, orbit ? 'model/quad_skin.glb' : 'dxf/arc1.dxf');
  const ours = [];
  const alone = [];
  for (let i = 0; i < runs; i++) {
    ours.push(await viewerRun(browser, origins.viewer, file, checks, orbit ? '[data-testid=model-preview]' : null, warm));
    alone.push(await bareRun(browser, origins.bare, file, orbit, warm));
  }
  const ok = ours.filter(Boolean);
  if (ok.length === 0) {
    console.log(`${label} ${file.name} (${size(file.size)}): the viewer shows its failure text`);
    return;
  }
  const at = (runsList, k) => median(runsList.map((r) => r.times[k]));
  const bare = at(alone, 0);
  const parts = checks.length === 2 ? [`geometry ${ms(at(ok, 0))}`, `text ${ms(at(ok, 1))}`] : [`first frame ${ms(at(ok, 0))}`];
  let line = `${label} ${file.name} (${size(file.size)}): viewer ${parts.join(', ')}; library alone ${ms(bare)}`;
  if (bare) line += `, ratio ${(at(ok, checks.length - 1) / bare).toFixed(2)}`;
  line += `; longest blocked task ${ms(median(ok.map((r) => r.longest)))} vs ${ms(median(alone.map((r) => r.longest)))}`;
  if (orbit) line += `; orbiting ${median(ok.map((r) => r.fps)).toFixed(1)} fps vs ${median(alone.map((r) => r.fps ?? 0)).toFixed(1)} fps`;
  console.log(line);
}

const server = await startServer();
const bare = await buildBare('cad-bare', { 'dxf-viewer': 'dxf-viewer', three: 'three' });
copyFileSync(CJK_FONT, join(bare.dir, 'velarix-sans-sc-gbk.otf'));
const bareServer = await serveDir(bare.dir);
const browser = await launchBrowser();
const origins = { viewer: server.origin, bare: `${bareServer.origin}/${bare.page}` };
try {
  console.log('chosen -> painted, median of %d runs for corpus files, one run for made files; the code loaded by a small file before (SwiftShader WebGL)', RUNS);
  const drawing = largest('dxf', /\.dxf$/i);
  await compare(browser, origins, 'DXF', drawing, [CAD_GEOMETRY, CAD_TEXT], RUNS, false);
  await compare(browser, origins, 'DXF', bigDrawing(join(scratch, 'made-50mb.dxf')), [CAD_GEOMETRY, CAD_TEXT], 1, false);
  const model = largest('model', /\.(glb|gltf|stl)$/i);
  await compare(browser, origins, '3D', model, [MODEL_FRAMED], RUNS, true);
  await compare(browser, origins, '3D', bigStl(join(scratch, 'made-1m.stl')), [MODEL_FRAMED], 1, true);

  // The CJK font from the asset store (velarix-serve), and its parse with the same library.
  const { page, context } = await openPage(browser, server.origin);
  const font = await page.evaluate(async () => {
    const url = new URL('./fonts/velarix-sans-sc-gbk.otf', document.baseURI).href;
    const t0 = performance.now();
    const bytes = (await (await fetch(url, { cache: 'no-store' })).arrayBuffer()).byteLength;
    const t = performance.now() - t0;
    const entry = performance.getEntriesByName(url).pop();
    return { t, bytes, wire: entry?.encodedBodySize ?? null };
  });
  await context.close();
  const requireFromWeb = createRequire(join(WEB, 'package.json'));
  const opentype = await import(requireFromWeb.resolve('opentype.js'));
  const parse = opentype.parse ?? opentype.default.parse;
  const data = readFileSync(CJK_FONT);
  const t0 = performance.now();
  const parsed = parse(data.buffer.slice(data.byteOffset, data.byteOffset + data.length));
  const parseMs = performance.now() - t0;
  console.log(
    `CJK font: ${size(font.bytes)} (${parsed.glyphs.length} glyphs), ${font.wire === null ? '?' : size(font.wire)} on the wire from velarix-serve, ` +
      `fetched in ${ms(font.t)}; parsed by opentype.js in ${ms(parseMs)} (node)`,
  );
} finally {
  await browser.close();
  await bareServer.stop();
  await bare.cleanup();
  await server.stop();
  rmSync(scratch, { recursive: true, force: true });
}
