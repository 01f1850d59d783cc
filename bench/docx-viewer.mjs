// Prints: time from a 200-page DOCX chosen to its first content painted and to
// all of it in the page, in the product and with docx-preview alone, with the
// ratio and the longest task that blocked the interface thread in each run.
import { launchBrowser, openPage, pickFile, startServer } from '../web/e2e/harness.mjs';
import { longDocument, sectionsAndBreaks } from '../web/viewers/docx/fixtures/makeDocx.mjs';
import { bareRun, buildBare, instrument, median, paintedAfter, serveDir } from './docx-benchkit.mjs';

const RUNS = 3;
const bytes = Buffer.from(await longDocument(200, 30));
const file = { name: 'long.docx', mimeType: '', buffer: bytes };
console.log(`document: 200 pages, 6000 paragraphs, ${(bytes.length / 1024).toFixed(0)} KB`);

const server = await startServer();
const bare = await buildBare('docx-bare', { 'docx-preview': 'docx-preview/dist/docx-preview.mjs' });
const bareServer = await serveDir(bare.dir);
const browser = await launchBrowser();
const ours = { first: [], all: [], longest: [] };
const alone = { all: [], longest: [] };
try {
  for (let i = 0; i < RUNS; i++) {
    const { page, context } = await openPage(browser, server.origin);
    // Load the viewer's code first, as a second document would find it.
    await pickFile(page, { name: 'warm.docx', mimeType: '', buffer: Buffer.from(await sectionsAndBreaks()) });
    await page.getByText('Epsilon').waitFor({ timeout: 60000 });
    await instrument(page, '[data-testid=global-file-input]');
    await pickFile(page, file);
    ours.first.push(await paintedAfter(page, '[data-testid=docx-preview] article > p'));
    // 6000 paragraphs and 199 holding page breaks; a CSS selector keeps the polling cheap.
    ours.all.push(await paintedAfter(page, '[data-testid=docx-preview] article > :nth-child(6199)'));
    ours.longest.push(await page.evaluate(() => window.__bench.longest));
    await context.close();

    const run = await bareRun(browser, `${bareServer.origin}/${bare.page}`, file, '#out[data-done] article > p');
    alone.all.push(run.painted);
    alone.longest.push(run.longest);
  }
  const f = (x) => `${Math.round(x)} ms`;
  console.log(`viewer: first content painted ${f(median(ours.first))}, all content ${f(median(ours.all))}, longest blocked task ${f(median(ours.longest))}`);
  console.log(`docx-preview alone (everything appears at once): ${f(median(alone.all))}, longest blocked task ${f(median(alone.longest))}`);
  console.log(`ratio first content, viewer / library alone: ${(median(ours.first) / median(alone.all)).toFixed(2)}`);
  console.log(`ratio all content, viewer / library alone: ${(median(ours.all) / median(alone.all)).toFixed(2)}`);
  console.log(`ratio longest blocked task, viewer / library alone: ${(median(ours.longest) / median(alone.longest)).toFixed(2)}`);
} finally {
  await browser.close();
  await bareServer.stop();
  await bare.cleanup();
  await server.stop();
}
