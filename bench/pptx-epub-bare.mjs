// Shared by the PPTX and EPUB benchmarks: builds a page that runs a library
// bare (no shell, no viewer layer), serves it on loopback, and times a run in
// chromium from the file being chosen to the first content painted.
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const web = fileURLToPath(new URL('../web/', import.meta.url));

/** Builds `main` (module source) into a page with a file input #f; returns the output folder. */
export async function buildBarePage(name, main) {
  const dir = mkdtempSync(join(tmpdir(), `velarix-bare-${name}-`));
  writeFileSync(join(dir, 'index.html'), '<!doctype html><meta charset="utf-8"><input type="file" id="f"><div id="host"></div><script type="module" src="./main.js"></script>');
  writeFileSync(join(dir, 'main.js'), main);
  const vitePath = join(web, 'node_modules/vite/dist/node/index.js');
  if (!existsSync(vitePath)) throw new Error('vite not found under web/node_modules');
  const { build } = await import(pathToFileURL(vitePath).href);
  const lib = (p) => join(web, 'node_modules', p);
  await build({
    root: dir,
    base: './',
    logLevel: 'error',
    configFile: false,
    resolve: {
      alias: {
        pptxviewjs: lib('pptxviewjs/dist/PptxViewJS.es.js'),
        '@likecoin/epub-ts': lib('@likecoin/epub-ts/dist/epub.js'),
      },
    },
    build: { outDir: join(dir, 'dist'), emptyOutDir: true, target: 'es2022', chunkSizeWarningLimit: 4096 },
  });
  return join(dir, 'dist');
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

export async function serveFolder(dir) {
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^\/+/, '') || 'index.html';
    try {
      const body = readFileSync(join(dir, path));
      res.writeHead(200, { 'content-type': TYPES[extname(path)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { origin: `http://127.0.0.1:${server.address().port}`, stop: () => new Promise((r) => server.close(r)) };
}

/** Installs a long-task watcher; returns a reader of the longest task seen. */
export async function watchLongTasks(page) {
  await page.evaluate(() => {
    window.__longest = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__longest = Math.max(window.__longest, e.duration);
    }).observe({ type: 'longtask', buffered: false });
  });
  return () => page.evaluate(() => Math.round(window.__longest ?? 0));
}

export const paintFrames = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

/** A fresh context on the bare page at `origin`. */
export async function bareContext(browser, origin) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(origin + '/');
  return { page, context };
}

/**
 * One measured run: from `choose()` until `ready(page)` resolves and two frames are
 * painted, with the longest blocked task; the context is closed afterwards.
 */
export async function timedRun({ page, context }, choose, ready) {
  const longest = await watchLongTasks(page);
  const t0 = Date.now();
  await choose(page);
  await ready(page);
  await paintFrames(page);
  const ms = Date.now() - t0;
  const out = { ms, longest: await longest() };
  await context.close();
  return out;
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** Times `runs` rounds of ours and bare; prints each run and the median ratio. */
export async function compare(label, runs, ours, bare) {
  const a = [];
  const b = [];
  for (let i = 0; i < runs; i++) {
    const o = await ours();
    const r = await bare();
    a.push(o.ms);
    b.push(r.ms);
    console.log(`${label} run ${i + 1}: viewer ${o.ms} ms (longest block ${o.longest} ms) | bare library ${r.ms} ms (longest block ${r.longest} ms)`);
  }
  console.log(`${label} median: viewer ${median(a)} ms, bare ${median(b)} ms, ratio ${(median(a) / median(b)).toFixed(2)}`);
}
