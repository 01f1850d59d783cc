// Prints: time from a 5 MB RTF chosen to its content painted, in the product
// and with rtf.js alone, with the ratio and the longest task that blocked the
// interface thread in each run.
import { launchBrowser, openPage, pickFile, startServer } from '../web/e2e/harness.mjs';
import { bareRun, buildBare, instrument, median, paintedAfter, serveDir } from './docx-benchkit.mjs';

const RUNS = 3;
function bigRtf(bytes) {
  const head = "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}{\\f1\\froman Times New Roman;}}{\\colortbl;\\red200\\green0\\blue0;}\n";
  const para = (i) =>
    `\\pard\\f1\\fs22 Paragraph ${i}: {\\b bold} {\\i italic} {\\cf1 red} The quick brown fox jumps over the lazy dog. \\f0 \\'d6\\'d0\\'ce\\'c4\\'b2\\'e2\\'ca\\'d4\\par\n`;
  const parts = [head];
  let size = head.length;
  for (let i = 0; size < bytes; i++) {
    const p = para(i);
    parts.push(p);
    size += p.length;
  }
  parts.push('}');
  return Buffer.from(parts.join(''), 'latin1');
}

const bytes = bigRtf(5 * 1024 * 1024);
const file = { name: 'big.rtf', mimeType: '', buffer: bytes };
console.log(`document: ${(bytes.length / 1024 / 1024).toFixed(1)} MB RTF`);

const server = await startServer();
const bare = await buildBare('rtf-bare', { 'rtf.js': 'rtf.js/index.js' });
const bareServer = await serveDir(bare.dir);
const browser = await launchBrowser();
const ours = { all: [], longest: [] };
const alone = { all: [], longest: [] };
try {
  for (let i = 0; i < RUNS; i++) {
    const { page, context } = await openPage(browser, server.origin);
    // Load the viewer's code first, as a second document would find it.
    await pickFile(page, { name: 'warm.rtf', mimeType: '', buffer: Buffer.from('{\\rtf1\\ansi warm\\par}') });
    await page.getByTestId('rtf-preview').getByText('warm').waitFor({ timeout: 60000 });
    await instrument(page, '[data-testid=global-file-input]');
    await pickFile(page, file);
    ours.all.push(await paintedAfter(page, '[data-testid=rtf-preview] > :nth-child(2)'));
    ours.longest.push(await page.evaluate(() => window.__bench.longest));
    await context.close();

    const run = await bareRun(browser, `${bareServer.origin}/${bare.page}`, file, '#out[data-done] > :nth-child(2)');
    alone.all.push(run.painted);
    alone.longest.push(run.longest);
  }
  const f = (x) => `${Math.round(x)} ms`;
  console.log(`runs (ms): viewer ${ours.all.map(Math.round).join(', ')}; alone ${alone.all.map(Math.round).join(', ')}`);
  console.log(`viewer: content painted ${f(median(ours.all))}, longest blocked task ${f(median(ours.longest))}`);
  console.log(`rtf.js alone: content painted ${f(median(alone.all))}, longest blocked task ${f(median(alone.longest))}`);
  console.log(`ratio content painted, viewer / library alone: ${(median(ours.all) / median(alone.all)).toFixed(2)}`);
  console.log(`ratio longest blocked task, viewer / library alone: ${(median(ours.longest) / median(alone.longest)).toFixed(2)}`);
} finally {
  await browser.close();
  await bareServer.stop();
  await bare.cleanup();
  await server.stop();
}
