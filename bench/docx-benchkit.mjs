// Shared by the DOCX and RTF benchmarks: builds a bare page that calls a
// library directly (no viewer around it), serves it on loopback, and measures
// a file chosen -> content painted in both that page and the product.
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { readFile } from 'node:fs/promises';
import { extname, join } from 'node:path';
import { tmpdir } from 'node:os';
import { mkdtemp, rm } from 'node:fs/promises';

const web = new URL('../web/', import.meta.url).pathname;
const requireFromWeb = createRequire(join(web, 'package.json'));

/** Builds bench/<entry>.html (and what it imports) into a temporary folder. */
export async function buildBare(entry, aliases) {
  const { build } = await import(requireFromWeb.resolve('vite'));
  const outDir = await mkdtemp(join(tmpdir(), 'velarix-bare-'));
  await build({
    root: new URL('.', import.meta.url).pathname,
    base: './',
    logLevel: 'error',
    configFile: false,
    resolve: { alias: Object.fromEntries(Object.entries(aliases).map(([k, v]) => [k, join(web, 'node_modules', v)])) },
    build: { outDir, emptyOutDir: true, target: 'es2022', rollupOptions: { input: join(new URL('.', import.meta.url).pathname, `${entry}.html`) } },
  });
  return { dir: outDir, page: `${entry}.html`, cleanup: () => rm(outDir, { recursive: true, force: true }) };
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css' };

export async function serveDir(dir) {
  const server = createServer(async (req, res) => {
    try {
      const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
      const body = await readFile(join(dir, path.replace(/^\/+/, '') || 'index.html'));
      res.writeHead(200, { 'content-type': TYPES[extname(path)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { origin: `http://127.0.0.1:${server.address().port}`, stop: () => new Promise((r) => server.close(r)) };
}

/** Records the longest task and the moment of the next file choice on the page. */
export async function instrument(page, inputSelector) {
  await page.evaluate((sel) => {
    window.__bench = { longest: 0, t0: 0 };
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__bench.longest = Math.max(window.__bench.longest, e.duration);
    }).observe({ type: 'longtask', buffered: false });
    document.querySelector(sel).addEventListener('change', () => (window.__bench.t0 = performance.now()), { capture: true });
  }, inputSelector);
}

/** Milliseconds from the file choice until `selector` exists and a frame has been painted after it. */
export async function paintedAfter(page, selector, timeout = 180000) {
  await page.waitForSelector(selector, { state: 'attached', timeout });
  return page.evaluate(
    () => new Promise((r) => requestAnimationFrame(() => setTimeout(() => r(performance.now() - window.__bench.t0), 0))),
  );
}

/** One run of the bare library page: the file chosen until `selector` is painted. */
export async function bareRun(browser, url, file, selector) {
  const page = await browser.newPage();
  await page.goto(url);
  await instrument(page, '#f');
  await page.setInputFiles('#f', file);
  const painted = await paintedAfter(page, selector);
  const longest = await page.evaluate(() => window.__bench.longest);
  await page.close();
  return { painted, longest };
}

export const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
