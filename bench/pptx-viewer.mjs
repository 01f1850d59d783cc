// Prints: time from a 100-slide PPTX chosen to its first slide drawn, in the
// viewer and with pptxviewjs alone, and the longest blocked task of each run;
// then where the viewer's time goes (shell detection, viewer module, library
// load, first drawing) beside the library's own load and drawing. With
// VELARIX_SERVE_BEFORE (a velarix-serve of an earlier build) that build runs too.
import { launchBrowser, pickFile } from '../web/e2e/harness.mjs';
import { makePptx } from '../web/viewers/slides/fixtures/makePptx.mjs';
import { bareContext, buildBarePage, serveFolder } from './pptx-epub-bare.mjs';
import { median, onDisk, startBuilds, timedPage } from './page-timing.mjs';

const RUNS = Number(process.env.RUNS ?? 5);

const BARE = `
import { PPTXViewer } from 'pptxviewjs';
const canvas = document.createElement('canvas');
canvas.style.width = '1280px';
canvas.style.height = '720px';
document.getElementById('host').append(canvas);
window.__longest = 0;
new PerformanceObserver((l) => { for (const x of l.getEntries()) if (window.__chosen !== undefined && x.startTime + x.duration > window.__chosen) window.__longest = Math.max(window.__longest, x.duration); }).observe({ type: 'longtask' });
document.getElementById('f').addEventListener('change', async (e) => {
  const t0 = (window.__chosen = performance.now());
  const buffer = await e.target.files[0].arrayBuffer();
  const viewer = new PPTXViewer({ canvas, autoChartRerenderDelayMs: 0 });
  await viewer.loadFile(buffer);
  const t1 = performance.now();
  await viewer.renderSlide(0, canvas);
  const t2 = performance.now();
  requestAnimationFrame(() => requestAnimationFrame(() => {
    window.__t = { loaded: Math.round(t1 - t0), drawn: Math.round(t2 - t0), painted: Math.round(performance.now() - t0) };
  }));
});
`;

const deck = onDisk({ name: 'hundred.pptx', buffer: await makePptx({ slides: 100 }) });
const { builds, stop } = await startBuilds();
const bare = await serveFolder(await buildBarePage('pptx', BARE));
const browser = await launchBrowser();
const MARKS = {
  module: { selector: '.viewer-loading', text: '正在加载演示文稿…', raw: true },
  loaded: { selector: '.pptx-viewer', raw: true },
  painted: '.pptx-slide[data-slide-index="0"][data-draw=drawn]',
};
try {
  const ours = builds.map(() => []);
  const alone = [];
  for (let i = 0; i < RUNS; i++) {
    for (const [b, build] of builds.entries()) {
      ours[b].push(await timedPage(browser, build.server.origin, deck, MARKS, (_page, seen) => seen('painted')));
    }
    const { page, context } = await bareContext(browser, bare.origin);
    await pickFile(page, deck).catch(() => page.setInputFiles('#f', deck));
    await page.waitForFunction(() => window.__t, null, { timeout: 120000 });
    alone.push({ ...(await page.evaluate(() => window.__t)), longest: Math.round(await page.evaluate(() => window.__longest)) });
    await context.close();
    console.log(`run ${i + 1}: ${builds.map((b, k) => `${b.label} ${JSON.stringify(ours[k].at(-1))}`).join(' | ')} | library alone ${JSON.stringify(alone.at(-1))}`);
  }
  const m = (runs, key) => median(runs.map((r) => r[key]));
  console.log(`\n100-slide PPTX, chosen -> first slide drawn (median of ${RUNS} runs; ms)`);
  for (const [b, build] of builds.entries()) {
    const r = ours[b];
    const total = m(r, 'painted');
    console.log(
      `viewer (${build.label}): ${total} ms, ratio to the library alone ${(total / m(alone, 'painted')).toFixed(2)} (longest block ${m(r, 'longest')} ms)` +
        ` | detection and viewer module ${m(r, 'module')} ms, library load done at ${m(r, 'loaded')} ms, first slide painted at ${total} ms`,
    );
  }
  console.log(
    `library alone (module already in the page): ${m(alone, 'painted')} ms (longest block ${m(alone, 'longest')} ms) | load done at ${m(alone, 'loaded')} ms, slide drawn at ${m(alone, 'drawn')} ms`,
  );
  for (const [b, build] of builds.entries()) {
    const own = m(ours[b], 'painted') - m(ours[b], 'module');
    console.log(`viewer (${build.label}) from its module ready to first slide: ${own} ms, ratio to the library alone ${(own / m(alone, 'painted')).toFixed(2)}`);
  }
} finally {
  await browser.close();
  await bare.stop();
  await stop();
}
