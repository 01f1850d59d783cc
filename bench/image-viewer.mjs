// Prints, for the largest real PSD, TIFF and HEIC of the shared corpus (of those its
// manifest does not call damaged) and a made single-page Illustrator file: time from
// the file chosen to the picture painted in the product and with the library alone
// (same browser, same decode, same way of showing), with the ratio. Then, for a made 50-frame TIFF scrolled from the first
// frame to the last: the peak memory of the page's renderer process and the
// longest task that blocked the interface thread.
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, openPage, pickFile, startServer } from '../web/e2e/harness.mjs';
import { makeTiff } from '../web/viewers/image/fixtures/imageFixtures.mjs';
import { buildPdf } from '../web/viewers/pdf/fixtures/makePdf.mjs';
import { buildBare, instrument, median, serveDir } from './docx-benchkit.mjs';

const RUNS = Number(process.env.RUNS || 3);
const CORPUS = fileURLToPath(new URL('../../shared/corpus/', import.meta.url));

/** Corpus files the manifest itself calls damaged: no viewer is expected to open them. */
const DAMAGED = new Set(
  readFileSync(join(CORPUS, 'MANIFEST.tsv'), 'utf8')
    .split('\n')
    .map((line) => line.split('\t'))
    .filter((cols) => /^damaged\b/.test(cols[6] ?? ''))
    .map((cols) => cols[0]),
);

/** The largest file of a corpus folder that is not meant to be damaged. */
function largest(folder) {
  const dir = join(CORPUS, folder);
  return readdirSync(dir)
    .filter((name) => !DAMAGED.has(`${folder}/${name}`))
    .map((name) => ({ name, path: join(dir, name), size: statSync(join(dir, name)).size }))
    .sort((a, b) => b.size - a.size)
    .slice(0, 1);
}

const file = (name, buffer) => ({ name, mimeType: '', buffer: Buffer.from(buffer) });

/** Resolves with ms from the last file choice to a painted frame after `shown()` holds, or null on a failure text. */
async function painted(page, shown, timeout = 120000) {
  const outcome = await page.waitForFunction(shown, null, { timeout, polling: 'raf' });
  if ((await outcome.jsonValue()) === 'failed') return null;
  return page.evaluate(
    () => new Promise((r) => requestAnimationFrame(() => setTimeout(() => r(performance.now() - window.__bench.t0), 0))),
  );
}

const VIEWER_SHOWN = () => {
  if (document.querySelector('.viewer-area [role=alert]')) return 'failed';
  const img = document.querySelector('[data-testid=image-preview]');
  if (img && img.complete && img.naturalWidth > 0) return 'shown';
  const canvas = document.querySelector('[data-testid=tiff-canvas], [data-testid=tiff-frame-canvas-0]');
  return canvas && canvas.width > 0 ? 'shown' : false;
};
const BARE_SHOWN = () => (document.querySelector('#out[data-done] > *') ? 'shown' : false);

async function viewerRun(browser, origin, f) {
  const { page, context } = await openPage(browser, origin);
  try {
    // The decoder's code loaded first, as a second file of the kind would find it.
    await instrument(page, '[data-testid=global-file-input]');
    await pickFile(page, { ...f, name: `warm-${f.name}` });
    if ((await painted(page, VIEWER_SHOWN)) === null) return null;
    await instrument(page, '[data-testid=global-file-input]');
    await pickFile(page, f);
    const ms = await painted(page, VIEWER_SHOWN);
    return ms === null ? null : { ms, longest: await page.evaluate(() => window.__bench.longest) };
  } finally {
    await context.close();
  }
}

async function bareRun(browser, url, f) {
  const page = await browser.newPage();
  try {
    await page.goto(url);
    await instrument(page, '#f');
    await page.setInputFiles('#f', { ...f, name: `warm-${f.name}` });
    await painted(page, BARE_SHOWN);
    await page.evaluate(() => document.getElementById('out').removeAttribute('data-done'));
    await instrument(page, '#f');
    await page.setInputFiles('#f', f);
    const ms = await painted(page, BARE_SHOWN);
    return { ms, longest: await page.evaluate(() => window.__bench.longest) };
  } finally {
    await page.close();
  }
}

/** Resident memory of the browser's renderer processes, in bytes. */
async function rendererRss(cdp) {
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  let total = 0;
  for (const p of processInfo) {
    if (p.type !== 'renderer') continue;
    try {
      const status = readFileSync(`/proc/${p.id}/status`, 'utf8');
      total += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0) * 1024;
    } catch {
      // The process ended between the listing and the read.
    }
  }
  return total;
}

async function scrollFrames(browser, origin, f) {
  const cdp = await browser.newBrowserCDPSession();
  const { page, context } = await openPage(browser, origin);
  try {
    const before = await rendererRss(cdp);
    let peak = before;
    const sampler = setInterval(async () => {
      peak = Math.max(peak, await rendererRss(cdp).catch(() => 0));
    }, 100);
    await instrument(page, '[data-testid=global-file-input]');
    await pickFile(page, f);
    const first = await painted(page, VIEWER_SHOWN);
    const scroller = page.locator('.continuous-image-viewer [data-testid=doc-scroll]');
    const t0 = Date.now();
    for (;;) {
      const atEnd = await scroller.evaluate((el) => {
        el.scrollTop += el.clientHeight * 0.8;
        return el.scrollTop + el.clientHeight >= el.scrollHeight - 1;
      });
      await page.waitForTimeout(30);
      if (atEnd) break;
    }
    await page.waitForFunction(() => document.querySelector('[data-testid=tiff-frame-canvas-49]')?.width > 0, null, { timeout: 120000 });
    const scrolled = Date.now() - t0;
    clearInterval(sampler);
    peak = Math.max(peak, await rendererRss(cdp));
    const held = await page.evaluate(
      () => [...document.querySelectorAll('.continuous-image-viewer canvas')].filter((c) => c.width * c.height > 0).length,
    );
    return { before, peak, first, scrolled, held, longest: await page.evaluate(() => window.__bench.longest) };
  } finally {
    await context.close();
    await cdp.detach();
  }
}

const mb = (bytes) => `${(bytes / 1024 / 1024).toFixed(1)} MB`;
const ms = (x) => `${Math.round(x)} ms`;

const server = await startServer();
const bare = await buildBare('image-bare', { 'ag-psd': 'ag-psd', heic2any: 'heic2any', 'pdfjs-dist': 'pdfjs-dist', utif2: 'utif2' });
const bareServer = await serveDir(bare.dir);
const browser = await launchBrowser();
try {
  const candidates = [
    ['PSD', largest('psd')],
    ['TIFF', largest('tiff')],
    ['HEIC', largest('heic')],
    ['AI', [{ name: 'made-a4.ai', buffer: buildPdf({ pages: [{ text: ['Velarix artboard'], width: 595, height: 842 }] }) }]],
  ];
  console.log('chosen -> painted (median of %d warm runs; the decoder loaded by one file before)', RUNS);
  for (const [label, files] of candidates) {
    // A file that does not open is a fault of the viewer, not a reason to measure another.
    for (const c of files) {
      const f = file(c.name, c.buffer ?? readFileSync(c.path));
      const ours = [];
      const alone = [];
      for (let i = 0; i < RUNS; i++) {
        const run = await viewerRun(browser, server.origin, f);
        if (!run) break;
        ours.push(run);
        alone.push(await bareRun(browser, `${bareServer.origin}/${bare.page}`, f));
      }
      if (ours.length === 0) {
        console.log(`FAIL ${label}: ${c.name} does not open in the viewer`);
        process.exitCode = 1;
        continue;
      }
      const a = median(ours.map((r) => r.ms));
      const b = median(alone.map((r) => r.ms));
      console.log(
        `${label} ${c.name} (${(f.buffer.length / 1024).toFixed(0)} KB): viewer ${ms(a)}, library alone ${ms(b)}, ratio ${(a / b).toFixed(2)}; ` +
          `longest blocked task ${ms(median(ours.map((r) => r.longest)))} vs ${ms(median(alone.map((r) => r.longest)))}`,
      );
      break;
    }
  }

  const frames = Array.from({ length: 50 }, (_, i) => ({ width: 800, height: 1100, shade: 30 + (i % 20) * 8 }));
  // Handed over as a path: a buffer this size is slow through the driver.
  const scratch = mkdtempSync(join(tmpdir(), 'velarix-image-bench-'));
  const tiffPath = join(scratch, 'fifty.tiff');
  const tiffBytes = makeTiff(frames);
  writeFileSync(tiffPath, tiffBytes);
  const s = await scrollFrames(browser, server.origin, tiffPath).finally(() => rmSync(scratch, { recursive: true, force: true }));
  console.log(
    `50-frame TIFF (${mb(tiffBytes.length)}, 800 × 1100 grey): first frame ${ms(s.first)}, scrolled to frame 50 in ${ms(s.scrolled)}; ` +
      `renderer memory ${mb(s.before)} before, peak ${mb(s.peak)}; frames holding pixels at the end ${s.held}; ` +
      `longest blocked task ${ms(s.longest)}`,
  );
} finally {
  await browser.close();
  await bareServer.stop();
  await bare.cleanup();
  await server.stop();
}
