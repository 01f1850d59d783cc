import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { makeEpub } from '../viewers/epub/fixtures/makeEpub.mjs';
import { launchBrowser, openPage, pickFile, startServer, useBrowser } from './harness.mjs';
import { declareHuge } from './zipFixtures.mjs';

const FAILED = '无法解析此 EPUB 电子书（文件可能损坏）。';
const { withPage } = useBrowser({ before, after, assert });
const epub = (name, buffer) => ({ name, mimeType: 'application/epub+zip', buffer });

const hostile = {
  head:
    '<style>@font-face{font-family:Remote;src:url(https://fonts.example.com/remote.woff2)} body{font-family:Remote}</style>' +
    '<script>document.title = "script ran"</script>',
  body:
    '<p><img id="remote" src="https://images.example.com/a.png" alt="remote"/></p>' +
    '<p><a id="jump" href="c3.xhtml#top">to chapter 3</a> <a id="web" href="https://example.com/">web</a></p>',
};

const chapterFrame = (page, n) => page.frameLocator(`.epub-host iframe >> nth=${n - 1}`);

describe('EPUB viewer', () => {
  // The page's own policy blocks the remote image and font before any byte leaves, but chromium still
  // reports the blocked attempts as requests; so this test checks that each one was stopped by the policy.
  test('a chapter with a script, a remote image and a remote font shows, runs nothing and fetches nothing', async () => {
    const server = await startServer();
    const browser = await launchBrowser();
    try {
      const { page, foreign, errors } = await openPage(browser, server.origin);
      const blocked = [];
      const finished = [];
      page.on('requestfailed', (r) => r.failure()?.errorText === 'csp' && blocked.push(r.url()));
      page.on('requestfinished', (r) => finished.push(r.url()));
      const book = await makeEpub({ chapters: 3, content: (n) => (n === 1 ? hostile : {}) });
      await pickFile(page, epub('hostile.epub', book));
      const first = chapterFrame(page, 1);
      await first.locator('h1', { hasText: 'Chapter 1' }).waitFor();
      const frame = page.locator('.epub-host iframe').first();
      assert.equal(await frame.getAttribute('sandbox'), 'allow-same-origin');
      const inside = await frame.evaluate((f) => ({
        title: f.contentDocument.title,
        csp: f.contentDocument.querySelector('meta[data-velarix-csp="1"]')?.getAttribute('content'),
        image: f.contentDocument.getElementById('remote').naturalWidth,
      }));
      assert.equal(inside.title, 'Chapter 1', 'the chapter script did not run');
      assert.equal(inside.csp, "default-src 'none'; img-src data: blob:; style-src 'unsafe-inline'; font-src data: blob:");
      assert.equal(inside.image, 0);
      // A web link opens nothing.
      await first.locator('#web').click();
      await page.waitForTimeout(300);
      assert.equal(page.context().pages().length, 1);
      assert.deepEqual(errors, []);
      assert.ok(foreign.length > 0 && foreign.every((u) => blocked.includes(u)), `blocked by policy: ${foreign.join(', ')}`);
      assert.ok(!finished.some((u) => !u.startsWith(server.origin) && !/^(blob|data):/.test(u)));
      await page.context().close();
    } finally {
      await browser.close();
      await server.stop();
    }
  });

  test('a chapter link scrolls to its chapter', async () => {
    const book = await makeEpub({ chapters: 4, paragraphs: 12, content: (n) => (n === 1 ? { body: hostile.body.replace(/<img[^>]*>/, '') } : {}) });
    await withPage(async ({ page }) => {
      await pickFile(page, epub('links.epub', book));
      await chapterFrame(page, 1).locator('#jump').click();
      await page.waitForFunction(() => {
        const container = document.querySelector('.epub-host .epub-container');
        const views = [...document.querySelectorAll('.epub-host .epub-view')];
        const third = views.find((v) => v.querySelector('iframe')?.contentDocument?.title === 'Chapter 3');
        if (!container || !third) return false;
        const top = third.getBoundingClientRect().top - container.getBoundingClientRect().top;
        return Math.abs(top) < 40 && container.scrollTop > 0;
      });
    });
  });

  test('an SVG link follows the book, a relative link to no chapter goes nowhere, neither throws', async () => {
    const body =
      '<p><svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="200" height="40">' +
      '<a id="svg-link" xlink:href="c3.xhtml#top"><text x="5" y="20">svg link</text></a></svg></p>' +
      '<p><svg xmlns="http://www.w3.org/2000/svg" width="200" height="40"><a id="svg2-link" href="c2.xhtml"><text x="5" y="20">svg2</text></a></svg></p>' +
      '<p><a id="relative" href="notes.html">notes</a></p>';
    const book = await makeEpub({ chapters: 4, paragraphs: 12, content: (n) => (n === 1 ? { body } : {}) });
    await withPage(async ({ page }) => {
      const own = [];
      page.on('request', (r) => !r.url().startsWith('blob:') && own.push(r.url()));
      await pickFile(page, epub('svg.epub', book));
      const first = chapterFrame(page, 1);
      await first.locator('#relative').click();
      await first.locator('#svg2-link').click();
      await page.waitForTimeout(300);
      await first.locator('#svg-link').click();
      await page.waitForFunction(() => {
        const container = document.querySelector('.epub-host .epub-container');
        const views = [...document.querySelectorAll('.epub-host .epub-view')];
        const third = views.find((v) => v.querySelector('iframe')?.contentDocument?.title === 'Chapter 3');
        if (!container || !third) return false;
        return Math.abs(third.getBoundingClientRect().top - container.getBoundingClientRect().top) < 40;
      });
      // No chapter frame was navigated away (to the program's own page or anywhere else).
      const frameUrls = page.frames().slice(1).map((f) => f.url());
      assert.ok(frameUrls.every((u) => u === 'about:srcdoc' || u.startsWith('blob:')), frameUrls.join(', '));
      assert.deepEqual(own.filter((u) => /\/OEBPS\/|notes\.html/.test(u)), []);
    });
  });

  for (const [label, make] of [
    ['a book without its container document', () => makeEpub({ noContainer: true })],
    ['a book whose first chapter is missing', () => makeEpub({ chapters: 2, missing: [1] })],
    ['a book whose directory exceeds the archive limits', async () => declareHuge(await makeEpub({ chapters: 2 }), 'OEBPS/c2.xhtml')],
  ]) {
    test(`${label} fails with the generic text`, async () => {
      const book = await make();
      await withPage(async ({ page }) => {
        await pickFile(page, epub('broken.epub', book));
        await page.getByRole('alert').filter({ hasText: FAILED }).waitFor();
        assert.equal(await page.locator('[data-testid=epub-preview]').count(), 0);
        assert.equal(await page.getByRole('alert').count(), 1);
      });
    });
  }
});
