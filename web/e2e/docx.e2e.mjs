import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import JSZip from 'jszip';
import { fontInjection, linkedResources, longDocument, makeDocx, para, sectionsAndBreaks, sectPr } from '../viewers/docx/fixtures/makeDocx.mjs';
import { openFile, useBrowser } from './harness.mjs';

const { withPage, origin } = useBrowser({ before, after, assert });

const FAILED = '无法解析此 Word 文档（可能已损坏或加密）。';
const docx = async (name, bytes) => ({ name, mimeType: '', buffer: Buffer.from(await bytes) });
const sectionBoxes = (page) =>
  page.$$eval('[data-testid=docx-preview] .docx-wrapper > section.docx', (els) =>
    els.map((el) => {
      const r = el.getBoundingClientRect();
      return { top: r.top, bottom: r.bottom, width: r.width, text: el.textContent };
    }),
  );

const open = openFile;

/** Every request the page makes from now on, apart from its own code and object URLs. */
function watchRequests(page) {
  const seen = [];
  page.on('request', (req) => {
    const url = req.url();
    if (url.startsWith('blob:') || url.startsWith(`${origin()}/assets/`)) return;
    seen.push(url);
  });
  return seen;
}

describe('docx viewer', () => {
  test('sections, page breaks, backdrop, Fit, remote pictures and links', async () => {
    await withPage(async ({ page }) => {
      const requests = watchRequests(page);
      await open(page, await docx('breaks.docx', sectionsAndBreaks()));
      await page.getByText('Epsilon').waitFor();

      // Landscape and Letter sections with hard page breaks: one 595pt box per section, touching.
      const boxes = await sectionBoxes(page);
      assert.equal(boxes.length, 2);
      for (const b of boxes) assert.ok(Math.abs(b.width - (595 * 4) / 3) < 0.5, `width ${b.width}`);
      assert.ok(Math.abs(boxes[1].top - boxes[0].bottom) < 0.5, 'consecutive sections touch');
      assert.match(boxes[0].text, /Before break.*After break.*Gamma.*Styled new page/);

      const wrapperBg = () => page.$eval('.docx-wrapper', (el) => getComputedStyle(el).backgroundColor);
      assert.equal(await wrapperBg(), 'rgb(255, 255, 255)');
      await page.getByRole('button', { name: '切换底色' }).click();
      assert.equal(await wrapperBg(), 'rgb(21, 22, 28)');
      assert.equal(await page.$eval('section.docx', (el) => getComputedStyle(el).outlineColor), 'rgba(255, 255, 255, 0.22)');

      // Fit on a narrow window fits the page width to the view (scales are rounded to 0.05).
      await page.setViewportSize({ width: 800, height: 700 });
      await page.getByRole('button', { name: '适配屏幕' }).click();
      await page.waitForFunction(
        () => getComputedStyle(document.querySelector('[data-testid=doc-scroll-content]')).getPropertyValue('--doc-zoom').trim() !== '1',
      );
      const [first] = await sectionBoxes(page);
      const view = await page.getByTestId('doc-scroll').evaluate((el) => el.getBoundingClientRect().width);
      assert.ok(Math.abs(first.width - view) <= 0.05 * ((595 * 4) / 3), `page ${first.width} in view ${view}`);
      await page.setViewportSize({ width: 1000, height: 600 });

      // Pictures linked from the web make no request; links follow the link rule.
      await open(page, await docx('linked.docx', linkedResources()));
      await page.getByText('Bookmarked paragraph').waitFor();
      const sources = await page.$$eval('[data-testid=docx-preview] img', (els) => els.map((e) => e.getAttribute('src')));
      assert.equal(sources.length, 3);
      assert.deepEqual(sources.filter((src) => src !== null).map((src) => src.slice(0, 5)), ['blob:']);
      const web = page.getByText('web link').locator('xpath=ancestor::a');
      assert.equal(await web.getAttribute('target'), '_blank');
      assert.equal(await web.getAttribute('rel'), 'noopener noreferrer');
      assert.equal(await page.getByText('file link').locator('xpath=ancestor::a').getAttribute('href'), null);

      // An in-document link scrolls to its bookmark without touching the address.
      const address = page.url();
      const scroll = page.getByTestId('doc-scroll');
      assert.equal(await scroll.evaluate((el) => el.scrollTop), 0);
      await page.getByText('jump', { exact: true }).click();
      await page.waitForFunction(() => document.querySelector('[data-testid=doc-scroll]').scrollTop > 0);
      assert.ok(await page.getByText('Bookmarked paragraph').isVisible());
      assert.equal(page.url(), address);

      // A long document ends complete, in one section, with no progress line left.
      await open(page, await docx('long.docx', longDocument(60, 20)));
      await page.getByText('第 60 页第 20 段', { exact: false }).waitFor({ timeout: 30000 });
      assert.equal((await sectionBoxes(page)).length, 1);
      assert.equal(await page.locator('.docx-loading').count(), 0);

      assert.deepEqual(requests, [], 'nothing but the page’s own code and object URLs is requested');
    });
  });

  test('bad input ends in the one failure text, or shows what is readable, without hanging', async () => {
    await withPage(async ({ page }) => {
      const failing = [
        [
          'damaged.docx',
          async () => {
            // Overwrite the compressed document data; the directory still says "word/".
            const bytes = Buffer.from(await sectionsAndBreaks());
            const at = bytes.indexOf('word/document.xml') + 'word/document.xml'.length;
            bytes.fill(0xa5, at, at + 200);
            return bytes;
          },
        ],
        [
          'entities.docx',
          async () => {
            const zip = await JSZip.loadAsync(await makeDocx({ body: para('x') + sectPr() }));
            const levels = ['<!ENTITY e0 "lollollollollollollollollollol">'];
            for (let i = 1; i < 10; i++) levels.push(`<!ENTITY e${i} "${`&e${i - 1};`.repeat(10)}">`);
            zip.file(
              'word/document.xml',
              `<?xml version="1.0"?><!DOCTYPE w:document [${levels.join('')}]><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>&e9;</w:t></w:r></w:p></w:body></w:document>`,
            );
            return zip.generateAsync({ type: 'nodebuffer', compression: 'DEFLATE' });
          },
        ],
      ];
      for (const [name, make] of failing) {
        await open(page, { name, mimeType: '', buffer: Buffer.from(await make()) });
        const alert = page.getByRole('alert');
        await alert.waitFor({ timeout: 20000 });
        assert.equal(await alert.textContent(), FAILED, name);
      }

      const depth = 20000;
      const nested = '<w:sdt><w:sdtContent>'.repeat(depth) + para('deep') + '</w:sdtContent></w:sdt>'.repeat(depth);
      await open(page, await docx('deep.docx', makeDocx({ body: para('top') + nested + sectPr() })));
      await page.waitForSelector('[role=alert], [data-testid=docx-preview] section.docx', { timeout: 30000 });
      const alert = await page.$('[role=alert]');
      if (alert) assert.equal(await alert.textContent(), FAILED);
      else await page.getByText('top').waitFor();
    });
  });

  test('font names cannot restyle the program: w:rFonts and a:latin typeface carrying a rule', async () => {
    await withPage(async ({ page }) => {
      await open(page, await docx('fonts.docx', fontInjection('X;}body>*{display:none!important}html{background:#c00}')));
      await page.getByText('Injected fonts').waitFor();
      await page.getByText('Theme font').waitFor();
      assert.notEqual(await page.evaluate(() => getComputedStyle(document.documentElement).backgroundColor), 'rgb(204, 0, 0)');
      for (const id of ['page', 'file-strip', 'viewer-area']) {
        assert.notEqual(await page.getByTestId(id).evaluate((el) => getComputedStyle(el).display), 'none', id);
        assert.ok(await page.getByTestId(id).isVisible(), id);
      }
      assert.ok(await page.getByRole('button', { name: '适配屏幕' }).isVisible());
      // The document's own sheets still apply inside it (the library's section rule).
      assert.equal(await page.$eval('[data-testid=docx-preview] section.docx', (el) => getComputedStyle(el).display), 'flex');
      // A document style that places something "fixed" stays inside the document's box.
      const escaped = await page.evaluate(() => {
        const host = document.querySelector('[data-testid=docx-preview]');
        const probe = document.createElement('div');
        probe.style.cssText = 'position:fixed;inset:0';
        host.querySelector('section.docx').append(probe);
        const box = probe.getBoundingClientRect();
        const outer = host.getBoundingClientRect();
        probe.remove();
        return box.top < outer.top - 0.5 || box.left < outer.left - 0.5;
      });
      assert.equal(escaped, false);
    });
  });

  test('an empty body shows one blank page', async () => {
    await withPage(async ({ page }) => {
      await open(page, await docx('empty.docx', makeDocx({ body: sectPr() })));
      await page.waitForSelector('.docx-wrapper[data-empty] > section.docx');
      const [box] = await sectionBoxes(page);
      assert.ok(box.bottom - box.top > 1000, `page height ${box.bottom - box.top}`);
      assert.equal(await page.getByRole('alert').count(), 0);
    });
  });
});
