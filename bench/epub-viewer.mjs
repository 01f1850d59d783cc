// Prints: time from a 300-chapter EPUB chosen to its first chapter painted, in
// the viewer and with @likecoin/epub-ts alone, and the longest blocked task.
import { launchBrowser, openPage, pickFile, startServer } from '../web/e2e/harness.mjs';
import { makeEpub } from '../web/viewers/epub/fixtures/makeEpub.mjs';
import { bareContext, buildBarePage, compare, serveFolder, timedRun } from './pptx-epub-bare.mjs';

const BARE = `
import ePub from '@likecoin/epub-ts';
const host = document.getElementById('host');
host.style.height = '600px';
document.getElementById('f').addEventListener('change', async (e) => {
  const buffer = await e.target.files[0].arrayBuffer();
  const book = ePub(buffer);
  const rendition = book.renderTo(host, { width: '100%', height: 600, flow: 'scrolled-doc', manager: 'continuous' });
  await rendition.display();
  window.__done = true;
});
`;

const book = { name: 'long.epub', mimeType: 'application/epub+zip', buffer: await makeEpub({ chapters: 300, paragraphs: 6 }) };
const server = await startServer();
const bare = await serveFolder(await buildBarePage('epub', BARE));
const browser = await launchBrowser();
const firstChapter = (page) => page.frameLocator('iframe >> nth=0').locator('h1', { hasText: 'Chapter 1' }).waitFor({ timeout: 120000 });
try {
  await compare(
    '300-chapter EPUB, chosen -> first chapter painted',
    3,
    async () => timedRun(await openPage(browser, server.origin), (page) => pickFile(page, book), firstChapter),
    async () => timedRun(await bareContext(browser, bare.origin), (page) => page.setInputFiles('#f', book), firstChapter),
  );
} finally {
  await browser.close();
  await bare.stop();
  await server.stop();
}
