// Prints: time from a file chosen to its text painted, for a 200,000-character
// source file (highlighted) and for a 5 MB log (first screen, then "加载完整文件"
// until the whole text is painted), with the longest task that blocked the
// interface thread; beside them the browser alone showing the same log in one
// <pre>. With VELARIX_SERVE_BEFORE (a velarix-serve of an earlier build) the
// earlier build runs in the same session, column by column.
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serveFolder } from './pptx-epub-bare.mjs';
import { launchBrowser, onDisk, printTable, startBuilds, timedPage } from './page-timing.mjs';

const RUNS = Number(process.env.RUNS ?? 3);

function sourceText(chars) {
  const line = 'function add(a, b) { return a + b; } // sum two numbers\n';
  return line.repeat(Math.ceil(chars / line.length)).slice(0, chars);
}

function logText(bytes) {
  const line = '2026-12-14T10:00:00Z INFO request served path=/api/items status=200 ms=12\n';
  return line.repeat(Math.ceil(bytes / line.length)).slice(0, bytes);
}

const source = { name: 'big.js', mimeType: 'text/javascript', buffer: Buffer.from(sourceText(200_000)) };
const log = { name: 'server.log', mimeType: 'text/plain', buffer: Buffer.from(logText(5 * 1024 * 1024)) };

// The browser alone: the whole file decoded and put in one <pre>.
function barePage() {
  const dir = mkdtempSync(join(tmpdir(), 'velarix-bare-text-'));
  writeFileSync(
    join(dir, 'index.html'),
    '<!doctype html><meta charset="utf-8"><input type="file" id="f"><pre id="out" style="font:13px/1.55 monospace"></pre><script type="module" src="./main.js"></script>',
  );
  writeFileSync(
    join(dir, 'main.js'),
    `document.getElementById('f').addEventListener('change', async (e) => {
  window.__chosen = performance.now();
  const text = new TextDecoder().decode(await e.target.files[0].arrayBuffer());
  document.getElementById('out').textContent = text;
  requestAnimationFrame(() => requestAnimationFrame(() => (window.__painted = performance.now())));
});
window.__longest = 0;
new PerformanceObserver((l) => { for (const x of l.getEntries()) if (window.__chosen !== undefined && x.startTime + x.duration > window.__chosen) window.__longest = Math.max(window.__longest, x.duration); }).observe({ type: 'longtask' });`,
  );
  return dir;
}

const logPath = onDisk(log);
const { builds, stop } = await startBuilds();
const bare = await serveFolder(barePage());
const browser = await launchBrowser();
try {
  const srcRuns = builds.map(() => []);
  const logRuns = builds.map(() => []);
  const bareRuns = [];
  for (let i = 0; i < RUNS; i++) {
    for (const [b, build] of builds.entries()) {
      srcRuns[b].push(
        await timedPage(browser, build.server.origin, source, { highlighted: 'code.hljs[data-testid=text-code]' }, (_page, seen) => seen('highlighted')),
      );
      logRuns[b].push(
        await timedPage(
          browser,
          build.server.origin,
          log,
          { first: '[data-testid=text-code]', full: '.code-plain [data-testid=text-code]' },
          async (page, seen) => {
            await seen('first');
            // A CSS locator: a role query walks the whole page on the interface thread itself.
            await page.locator('button.viewer-notice-action', { hasText: '加载完整文件' }).click();
            await seen('full');
          },
        ),
      );
      console.log(`run ${i + 1} ${build.label}: source ${JSON.stringify(srcRuns[b].at(-1))} | log ${JSON.stringify(logRuns[b].at(-1))}`);
    }
    const context = await browser.newContext({ viewport: { width: 1100, height: 800 } });
    const page = await context.newPage();
    await page.goto(bare.origin + '/');
    await page.setInputFiles('#f', logPath);
    await page.waitForFunction(() => window.__painted, null, { timeout: 300000 });
    bareRuns.push(await page.evaluate(() => { const painted = Math.round(window.__painted - window.__chosen); return { first: painted, full: painted, longest: Math.round(window.__longest) }; }));
    console.log(`run ${i + 1} browser alone: 5 MB log in one <pre> ${JSON.stringify(bareRuns.at(-1))}`);
    await context.close();
  }
  printTable('200,000-character source', [['chosen -> highlighted painted', 'highlighted'], ['longest blocked task', 'longest']], builds, srcRuns);
  const withBare = [...builds, { label: 'browser alone' }];
  printTable(
    '5 MB log',
    [
      ['chosen -> first screen painted', 'first'],
      ['chosen -> whole text painted', 'full'],
      ['longest blocked task', 'longest'],
    ],
    withBare,
    [...logRuns, bareRuns],
    { first: 2000, longest: 200 },
  );
  console.log('(whole text: "加载完整文件" pressed as soon as the first screen is painted; browser alone: the whole log in one <pre>)');
} finally {
  await browser.close();
  await bare.stop();
  await stop();
}
