#!/usr/bin/env node
// PDF viewer figures: time to the first painted page for a 100-page text PDF and
// a ~20 MB scanned PDF, against raw pdf.js from the same package drawing page 1
// (no React, no page-viewer); then memory after scrolling through all 100 pages
// and after closing the file.
//
//   VELARIX_ORIGIN=http://localhost:4601 node bench/pdf-bench.mjs     (or VELARIX_SERVE=...)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, openPage, pickFile, startServer } from '../web/e2e/harness.mjs';
import { buildPdf, textPages } from '../web/viewers/pdf/fixtures/makePdf.mjs';

const RUNS = Number(process.env.RUNS || 3);
const web = fileURLToPath(new URL('../web/', import.meta.url));
const pdfjsBuild = join(web, 'node_modules/pdfjs-dist/build/');
const scratch = mkdtempSync(join(tmpdir(), 'velarix-pdf-bench-'));

function scannedPdf() {
  // Noise compresses badly, so a few A4 pages at 300 dpi make about 20 MB.
  const jpg = join(scratch, 'scan.jpg');
  execFileSync('convert', ['-size', '2480x3508', 'xc:', '+noise', 'Random', '-quality', '80', jpg]);
  const data = readFileSync(jpg);
  const count = Math.max(1, Math.round((20 * 1024 * 1024) / data.length));
  return buildPdf({ pages: Array.from({ length: count }, () => ({ width: 595, height: 842, jpeg: { data, width: 2480, height: 3508 } })) });
}

// Raw pdf.js reference page, served from its own loopback origin.
const REFERENCE = `<!doctype html><meta charset="utf-8"><input type="file" id="f"><canvas id="c"></canvas>
<script type="module">
import * as pdfjs from './pdf.mjs';
pdfjs.GlobalWorkerOptions.workerSrc = './pdf.worker.min.mjs';
document.getElementById('f').addEventListener('change', async (e) => {
  const data = new Uint8Array(await e.target.files[0].arrayBuffer());
  const doc = await pdfjs.getDocument({ data }).promise;
  const page = await doc.getPage(1);
  const viewport = page.getViewport({ scale: 96 / 72 });
  const canvas = document.getElementById('c');
  canvas.width = viewport.width; canvas.height = viewport.height;
  await page.render({ canvasContext: canvas.getContext('2d'), viewport }).promise;
  window.__painted = performance.now();
});
</script>`;

function startReference() {
  const server = createServer((req, res) => {
    const name = new URL(req.url, 'http://x').pathname.slice(1);
    if (name === '' || name === 'index.html') {
      res.writeHead(200, { 'content-type': 'text/html' }).end(REFERENCE);
    } else if (/^pdf(\.worker)?(\.min)?\.mjs$/.test(name)) {
      res.writeHead(200, { 'content-type': 'text/javascript' }).end(readFileSync(join(pdfjsBuild, name)));
    } else res.writeHead(404).end();
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function timeOurs(browser, origin, file) {
  const { page, context } = await openPage(browser, origin);
  // Warm the viewer chunk and the worker script so both sides start from cached code.
  await pickFile(page, { name: 'warm.pdf', mimeType: 'application/pdf', buffer: buildPdf({ pages: textPages(1) }) });
  await page.locator('.pdf-viewer .page canvas').first().waitFor();
  await page.keyboard.press('Escape');
  await page.locator('[data-testid=drop-zone]').waitFor();
  const start = await page.evaluate(() => performance.now());
  await pickFile(page, file);
  await page.waitForFunction(
    () => {
      const first = document.querySelector('.pdf-viewer .page[data-page-number="1"]');
      return first && first.querySelector('canvas') && !first.classList.contains('loading');
    },
    null,
    { timeout: 120000, polling: 'raf' },
  );
  const end = await page.evaluate(() => performance.now());
  await context.close();
  return end - start;
}

async function timeReference(browser, origin, file) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 800 } });
  const page = await context.newPage();
  await page.goto(origin + '/');
  await page.setInputFiles('#f', { name: 'warm.pdf', mimeType: 'application/pdf', buffer: buildPdf({ pages: textPages(1) }) });
  await page.waitForFunction(() => window.__painted);
  await page.evaluate(() => (window.__painted = 0));
  const start = await page.evaluate(() => performance.now());
  await page.setInputFiles('#f', file);
  await page.waitForFunction(() => window.__painted, null, { timeout: 120000 });
  const end = await page.evaluate(() => window.__painted);
  await context.close();
  return end - start;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function memory(browser, origin, file) {
  const { page, context } = await openPage(browser, origin);
  const cdp = await context.newCDPSession(page);
  const sample = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    const { nodes } = await cdp.send('Memory.getDOMCounters');
    return { heapMB: (usedSize / 1048576).toFixed(1), nodes, workers: page.workers().length };
  };
  const before = await sample();
  await pickFile(page, file);
  await page.locator('.pdf-viewer .page canvas').first().waitFor();
  const pages = await page.locator('.pdf-viewer .page').count();
  for (let n = 1; n <= pages; n++) {
    await page.locator(`.pdf-viewer .page[data-page-number="${n}"]`).scrollIntoViewIfNeeded();
    await page.locator(`.pdf-viewer .page[data-page-number="${n}"] canvas`).waitFor();
  }
  const scrolled = await sample();
  await page.keyboard.press('Escape');
  await page.locator('[data-testid=drop-zone]').waitFor();
  await page.waitForTimeout(500);
  const closed = await sample();
  await context.close();
  return { before, scrolled, closed };
}

const ours = await startServer();
const reference = await startReference();
const refOrigin = `http://127.0.0.1:${reference.address().port}`;
const browser = await launchBrowser();
try {
  // Paths, not buffers: a 20 MB buffer is slow to hand over to the browser.
  const files = [
    ['hundred.pdf', buildPdf({ pages: textPages(100) })],
    ['scanned.pdf', scannedPdf()],
  ].map(([name, buffer]) => {
    const path = join(scratch, name);
    writeFileSync(path, buffer);
    return path;
  });
  console.log('time to first painted page (median of %d runs)', RUNS);
  console.log('file                 size      velarix    raw pdf.js   ratio');
  for (const file of files) {
    const a = [];
    const b = [];
    for (let i = 0; i < RUNS; i++) {
      a.push(await timeOurs(browser, ours.origin, file));
      b.push(await timeReference(browser, refOrigin, file));
    }
    const [ma, mb] = [median(a), median(b)];
    console.log(
      `${file.split('/').pop().padEnd(20)} ${(statSync(file).size / 1048576).toFixed(1).padStart(5)} MB ${ma.toFixed(0).padStart(7)} ms ${mb.toFixed(0).padStart(8)} ms   ${(ma / mb).toFixed(2)}x`,
    );
  }
  const mem = await memory(browser, ours.origin, files[0]);
  console.log('memory, 100-page file (JS heap after GC, DOM nodes, live workers)');
  for (const [when, m] of Object.entries(mem)) console.log(`  ${when.padEnd(9)} ${m.heapMB} MB  ${m.nodes} nodes  ${m.workers} workers`);
} finally {
  await browser.close();
  reference.close();
  await ours.stop();
  rmSync(scratch, { recursive: true, force: true });
}
