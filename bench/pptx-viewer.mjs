// Prints: time from a 100-slide PPTX chosen to its first slide drawn, in the
// viewer and with pptxviewjs alone, and the longest blocked task of each run.
import { launchBrowser, openPage, pickFile, startServer } from '../web/e2e/harness.mjs';
import { makePptx } from '../web/viewers/slides/fixtures/makePptx.mjs';
import { bareContext, buildBarePage, compare, serveFolder, timedRun } from './pptx-epub-bare.mjs';

const BARE = `
import { PPTXViewer } from 'pptxviewjs';
const canvas = document.createElement('canvas');
canvas.style.width = '1280px';
canvas.style.height = '720px';
document.getElementById('host').append(canvas);
document.getElementById('f').addEventListener('change', async (e) => {
  const buffer = await e.target.files[0].arrayBuffer();
  const viewer = new PPTXViewer({ canvas, autoChartRerenderDelayMs: 0 });
  await viewer.loadFile(buffer);
  await viewer.renderSlide(0, canvas);
  window.__done = true;
});
`;

const deck = { name: 'hundred.pptx', mimeType: 'application/octet-stream', buffer: await makePptx({ slides: 100 }) };
const server = await startServer();
const bare = await serveFolder(await buildBarePage('pptx', BARE));
const browser = await launchBrowser();
try {
  await compare(
    '100-slide PPTX, chosen -> first slide drawn',
    3,
    async () =>
      timedRun(
        await openPage(browser, server.origin),
        (page) => pickFile(page, deck),
        (page) => page.locator('.pptx-slide[data-slide-index="0"][data-draw=drawn]').waitFor({ timeout: 120000 }),
      ),
    async () =>
      timedRun(
        await bareContext(browser, bare.origin),
        (page) => page.setInputFiles('#f', deck),
        (page) => page.waitForFunction(() => window.__done, null, { timeout: 120000 }),
      ),
  );
} finally {
  await browser.close();
  await bare.stop();
  await server.stop();
}
