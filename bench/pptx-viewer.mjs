// Prints: time from a 100-slide PPTX chosen to its first slide drawn, in the
// viewer and with pptxviewjs alone, and the longest blocked task of each run;
// then where the viewer's time goes (shell detection, viewer module, library
// load, first drawing) beside the library's own load and drawing. Both sides
// have the library's code in the page before the file is chosen (the viewer's
// page after its idle warm-up) and both draw at pixel ratio 2. With
// VELARIX_SERVE_BEFORE (a velarix-serve of an earlier build) that build runs too.
import { launchBrowser } from '../web/e2e/harness.mjs';
import { makePptx } from '../web/viewers/slides/fixtures/makePptx.mjs';
import { bareContext, buildBarePage, serveFolder } from './pptx-epub-bare.mjs';
import { median, onDisk, startBuilds, timedPage } from './page-timing.mjs';

const RUNS = Number(process.env.RUNS ?? 5);
// The viewer draws every slide at this many backing pixels per CSS pixel; the library alone does too.
const PIXEL_RATIO = 2;
// CHOOSE=at-once picks the file as soon as each page has loaded, as before the rest was added.
const AT_ONCE = process.env.CHOOSE === 'at-once';
// How long each page rests, once its code is in, before the file is chosen.
const REST_MS = 1000;

/**
 * A person rests on the landing page a moment before choosing: the shell warms the common
 * viewers' modules meanwhile. Waits for that to end (a build without the end mark counts
 * as warmed once no viewer has been warmed for 2 s), then rests as long as the library's
 * page does after loading; returns when the file is chosen, in ms after the page began loading.
 */
async function restOnLanding(page) {
  await page.waitForFunction(
    () => {
      const marks = performance.getEntriesByType('mark').filter((e) => e.name.startsWith('velarix:warm:'));
      if (marks.some((e) => e.name === 'velarix:warm:done')) return true;
      return marks.length > 0 && performance.now() - Math.max(...marks.map((e) => e.startTime)) > 2000;
    },
    null,
    { timeout: 120000, polling: 100 },
  );
  await page.waitForTimeout(REST_MS);
  return page.evaluate(() => {
    const at = (name) => Math.round(performance.getEntriesByName(name, 'mark')[0]?.startTime ?? NaN);
    return { rested: Math.round(performance.now()), pptxWarm: at('velarix:warm:PptxViewer') };
  });
}

/** The shell's detection mark and the library's own marks of the first load and drawing, in ms after the file was chosen. */
const libraryMarks = (page) =>
  page.evaluate(() => {
    const at = (name) => {
      const e = performance.getEntriesByName(name, 'mark').find((x) => x.startTime >= window.__chosen);
      return e ? Math.round(e.startTime - window.__chosen) : NaN;
    };
    return { detected: at('velarix:classified'), loadStart: at('processFile_start'), loadEnd: at('processFile_end'), drawStart: at('renderSlide_start'), drawEnd: at('renderSlide_end') };
  });

const BARE = `
import { PPTXViewer } from 'pptxviewjs';
const canvas = document.createElement('canvas');
document.getElementById('host').append(canvas);
window.__longest = 0;
new PerformanceObserver((l) => { for (const x of l.getEntries()) if (window.__chosen !== undefined && x.startTime + x.duration > window.__chosen) window.__longest = Math.max(window.__longest, x.duration); }).observe({ type: 'longtask' });
document.getElementById('f').addEventListener('change', async (e) => {
  const t0 = (window.__chosen = performance.now());
  const buffer = await e.target.files[0].arrayBuffer();
  const viewer = new PPTXViewer({ canvas: null, autoChartRerenderDelayMs: 0 });
  await viewer.loadFile(buffer);
  const t1 = performance.now();
  // The slide's own size at the viewer's fixed pixel ratio, so both draw the same pixels.
  const { cx, cy } = viewer.processor.getSlideDimensions();
  const width = (cx / 914400) * 96;
  const height = (cy / 914400) * 96;
  canvas.style.width = width + 'px';
  canvas.style.height = height + 'px';
  canvas.width = Math.round(width * ${PIXEL_RATIO});
  canvas.height = Math.round(height * ${PIXEL_RATIO});
  viewer.processor.processor.setPixelRatio(${PIXEL_RATIO});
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
      let library = {};
      const steps = async (page, seen) => {
        await seen('painted');
        library = await libraryMarks(page);
      };
      const r = await timedPage(browser, build.server.origin, deck, MARKS, steps, AT_ONCE ? undefined : restOnLanding);
      ours[b].push({ ...r, ...library });
    }
    const { page, context } = await bareContext(browser, bare.origin);
    if (!AT_ONCE) await page.waitForTimeout(REST_MS);
    await page.setInputFiles('#f', deck);
    await page.waitForFunction(() => window.__t, null, { timeout: 120000 });
    alone.push({ ...(await page.evaluate(() => window.__t)), longest: Math.round(await page.evaluate(() => window.__longest)), ...(await libraryMarks(page)) });
    await context.close();
    console.log(`run ${i + 1}: ${builds.map((b, k) => `${b.label} ${JSON.stringify(ours[k].at(-1))}`).join(' | ')} | library alone ${JSON.stringify(alone.at(-1))}`);
  }
  const m = (runs, key) => median(runs.map((r) => r[key]));
  const span = (runs, from, to) => median(runs.map((r) => r[to] - r[from]));
  const reference = m(alone, 'painted');
  const when = AT_ONCE ? 'chosen as soon as each page has loaded' : `chosen ${REST_MS} ms after each page has its code in (the viewer's after its warm-up)`;
  console.log(`\n100-slide PPTX, chosen -> first slide painted, both at pixel ratio ${PIXEL_RATIO}, ${when} (median of ${RUNS} runs; ms)`);
  for (const [b, build] of builds.entries()) {
    const r = ours[b];
    const total = m(r, 'painted');
    const rest = AT_ONCE ? '' : `; chosen ${m(r, 'rested')} ms after the page began loading, its module warm at ${m(r, 'pptxWarm')} ms`;
    console.log(`viewer (${build.label}): ${total} ms, ratio to the library alone ${(total / reference).toFixed(2)} (longest block ${m(r, 'longest')} ms${rest})`);
    console.log(
      `  where: detected ${m(r, 'detected')} | viewer's loading line ${m(r, 'module')} | library load ${m(r, 'loadStart')} -> ${m(r, 'loadEnd')} (${span(r, 'loadStart', 'loadEnd')}) | strip shown ${m(r, 'loaded')}` +
        ` | first slide drawn ${m(r, 'drawStart')} -> ${m(r, 'drawEnd')} (${span(r, 'drawStart', 'drawEnd')}) | painted ${total}`,
    );
  }
  console.log(`library alone: ${reference} ms (longest block ${m(alone, 'longest')} ms)`);
  console.log(
    `  where: library load ${m(alone, 'loadStart')} -> ${m(alone, 'loadEnd')} (${span(alone, 'loadStart', 'loadEnd')})` +
      ` | first slide drawn ${m(alone, 'drawStart')} -> ${m(alone, 'drawEnd')} (${span(alone, 'drawStart', 'drawEnd')}) | painted ${reference}`,
  );
} finally {
  await browser.close();
  await bare.stop();
  await stop();
}
