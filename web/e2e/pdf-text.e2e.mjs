import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { buildPdf, textPages } from '../viewers/pdf/fixtures/makePdf.mjs';
import { pickFile, useBrowser } from './harness.mjs';

const { withPage, origin } = useBrowser({ before, after, assert });

const pdfFile = (name, buffer) => ({ name, mimeType: 'application/pdf', buffer });
const CJK_LINE = '晴川文阅中文测试';

/** Requests for the pdf.js data folders, by folder. */
function watchPdfData(page) {
  const seen = { cmaps: [], fonts: [] };
  page.on('request', (req) => {
    const path = new URL(req.url()).pathname;
    if (path.startsWith('/pdfjs/cmaps/')) seen.cmaps.push(path);
    if (path.startsWith('/pdfjs/standard_fonts/')) seen.fonts.push(path);
  });
  return seen;
}

/** Share of non-white pixels in the given page-relative box of page 1's canvas. */
async function inkIn(page, box) {
  return page.locator('.page[data-page-number="1"] canvas').evaluate((canvas, b) => {
    const ctx = canvas.getContext('2d');
    const sx = canvas.width / parseFloat(canvas.style.width || canvas.clientWidth);
    const data = ctx.getImageData(b.x * sx, b.y * sx, b.w * sx, b.h * sx).data;
    let ink = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] < 200 || data[i + 1] < 200 || data[i + 2] < 200) ink++;
    return ink / (data.length / 4);
  }, box);
}

async function waitForDrawn(page) {
  await page.waitForFunction(() => {
    const view = document.querySelector('.page[data-page-number="1"]');
    return view?.getAttribute('data-loaded') === 'true' && view.querySelector('canvas');
  });
}

describe('PDF text, fonts, passwords and links', () => {
  test('Chinese text in a font that is not embedded shows in the text layer and on the page', async () => {
    await withPage(async ({ page }) => {
      const seen = watchPdfData(page);
      await pickFile(page, pdfFile('cjk.pdf', buildPdf({ pages: [{ text: ['Latin line'], cjk: [CJK_LINE] }] })));
      const layer = page.locator('.page[data-page-number="1"] .textLayer');
      await layer.filter({ hasText: CJK_LINE }).waitFor();
      await waitForDrawn(page);
      // The line sits 200 pt below the top at 32 pt; at scale 1 a point is 4/3 px.
      const ink = await inkIn(page, { x: 96, y: (200 - 28) * (4 / 3), w: 8 * 32 * (4 / 3), h: 36 * (4 / 3) });
      assert.ok(ink > 0.02, `the Chinese line is drawn (ink ${ink})`);
      assert.ok(seen.cmaps.some((p) => /UniGB-UCS2-H\.bcmap$/.test(p)), `character map fetched: ${seen.cmaps}`);
    });
  });

  test('a Latin PDF asks for no character map', async () => {
    await withPage(async ({ page }) => {
      const seen = watchPdfData(page);
      await pickFile(page, pdfFile('latin.pdf', buildPdf({ pages: textPages(2) })));
      await page.locator('.page[data-page-number="1"] .textLayer span').first().waitFor();
      await waitForDrawn(page);
      assert.deepEqual(seen.cmaps, []);
    });
  });

  test('a page without text shows as an empty page, not the failure panel', async () => {
    await withPage(async ({ page }) => {
      await pickFile(page, pdfFile('blank.pdf', buildPdf({ pages: [{}, {}] })));
      await waitForDrawn(page);
      assert.equal(await page.locator('.pdf-viewer .page').count(), 2);
      assert.equal(await page.locator('.viewer-broken, .pdf-viewer .viewer-loading').count(), 0);
      const box = await page.locator('.page[data-page-number="1"]').boundingBox();
      assert.ok(box.width > 500 && box.height > 700, 'the page has its size');
    });
  });

  test('a password PDF refuses a wrong password and opens with the right one', async () => {
    await withPage(async ({ page }) => {
      const locked = buildPdf({ pages: textPages(1), encrypt: { user: 'secret', owner: 'boss' } });
      await pickFile(page, pdfFile('locked.pdf', locked));
      const form = page.locator('[data-testid=pdf-password]');
      await form.waitFor();
      const input = form.locator('input[type=password]');
      await input.fill('wrong');
      await input.press('Enter');
      await form.getByRole('alert').filter({ hasText: '密码错误，请重试。' }).waitFor();
      assert.equal(await input.inputValue(), '', 'the refused password is not kept');
      // Many wrong answers in a row keep the page responsive.
      for (let i = 0; i < 20; i++) {
        await input.fill(`guess ${i}`);
        await input.press('Enter');
        await form.getByRole('alert').waitFor();
      }
      await input.fill('secret');
      await form.getByRole('button', { name: '打开' }).click();
      await page.locator('.page[data-page-number="1"] .textLayer').filter({ hasText: 'Velarix page 1' }).waitFor();
      assert.equal(await form.count(), 0);
      assert.equal(await page.locator('.viewer-broken').count(), 0);
    });
  });

  test('external links open in a new context without opener; in-document links scroll', async () => {
    await withPage(async ({ page, context }) => {
      // The new context's own request never leaves the machine.
      await context.route((url) => !url.href.startsWith(origin()), (route) => route.abort());
      const pdf = buildPdf({
        pages: [
          { text: ['Links'], links: [{ rect: [72, 600, 300, 640], uri: 'https://example.com/doc' }, { rect: [72, 500, 300, 540], page: 2 }] },
          { text: ['Second'] },
          { text: ['Third page'] },
        ],
      });
      await pickFile(page, pdfFile('links.pdf', pdf));
      const external = page.locator('.page[data-page-number="1"] .annotationLayer a[href^="https:"]');
      await external.waitFor();
      assert.equal(await external.getAttribute('href'), 'https://example.com/doc');
      assert.equal(await external.getAttribute('target'), '_blank');
      assert.equal(await external.getAttribute('rel'), 'noopener noreferrer');
      const here = page.url();
      const [popup] = await Promise.all([context.waitForEvent('page'), external.click()]);
      assert.equal(await popup.evaluate(() => window.opener), null);
      await popup.close();
      assert.equal(page.url(), here, 'the viewer stays where it was');

      const scroll = page.locator('.pdf-scroll-container');
      const before = await scroll.evaluate((el) => el.scrollTop);
      await page.locator('.page[data-page-number="1"] .annotationLayer a[href^="#"]').click();
      await page.waitForFunction(() => {
        const container = document.querySelector('.pdf-scroll-container');
        const third = document.querySelector('.page[data-page-number="3"]');
        return Math.abs(third.getBoundingClientRect().top - container.getBoundingClientRect().top) < 20;
      });
      assert.ok((await scroll.evaluate((el) => el.scrollTop)) > before + 1000, 'the column scrolled to the third page');
      assert.equal(page.url(), here);
    });
  });
});
