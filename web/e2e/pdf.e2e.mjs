import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { buildPdf, textPages } from '../viewers/pdf/fixtures/makePdf.mjs';
import { pickFile, useBrowser } from './harness.mjs';

const { withPage } = useBrowser({ before, after, assert });

const pdfFile = (name, buffer) => ({ name, mimeType: 'application/pdf', buffer });
const BROKEN_TITLE = '这个 PDF 无法显示';
const BROKEN_HINT = '文件可能已损坏，或不是标准 PDF。';

/** The page-viewer's scale (its CSS scale factor is the scale in CSS pixels per PDF point). */
async function viewerScale(page) {
  const factor = await page
    .locator('.pdf-viewer .pdfViewer')
    .evaluate((el) => parseFloat(getComputedStyle(el).getPropertyValue('--scale-factor')));
  return Math.round((factor * 72) / 96 * 100) / 100;
}

async function openPdf(page, name, buffer) {
  await pickFile(page, pdfFile(name, buffer));
  await page.locator('.pdf-viewer .page[data-page-number="1"] .textLayer span').first().waitFor();
}

/** Counts Ctrl/Cmd wheel events that reached the window without being cancelled. */
async function watchUncancelledWheel(page) {
  await page.evaluate(() => {
    window.__uncancelledWheel = 0;
    window.addEventListener('wheel', (e) => {
      if ((e.ctrlKey || e.metaKey) && !e.defaultPrevented) window.__uncancelledWheel++;
    });
  });
}

describe('PDF viewer', () => {
  test('a multi-page PDF shows its pages with a text layer, light backdrop and Fit', async () => {
    await withPage(async ({ page }) => {
      await openPdf(page, 'three.pdf', buildPdf({ pages: textPages(3) }));
      assert.equal(await page.locator('.pdf-viewer .pdfViewer .page').count(), 3);
      assert.equal(await page.locator('.pdf-viewer .viewer-loading').count(), 0);
      const text = await page.locator('.page[data-page-number="1"] .textLayer').textContent();
      assert.match(text ?? '', /Velarix page 1/);
      assert.equal(await page.locator('[data-testid=viewer-area]').getAttribute('data-bg'), 'light');
      const toolbar = page.locator('.pdf-viewer .zoom-toolbar button');
      assert.deepEqual(await toolbar.allTextContents(), ['适配屏幕', '切到黑底', '全屏']);
      assert.equal(await viewerScale(page), 1);

      await page.locator('.zoom-toolbar .zoom-fit').click();
      await page.waitForFunction(() => {
        const container = document.querySelector('.pdf-scroll-container');
        const first = document.querySelector('.pdf-viewer .page');
        if (!container || !first) return false;
        const width = first.getBoundingClientRect().width;
        // Page-width leaves the page-viewer's own margin and scrollbar allowance (40 px).
        return width > container.clientWidth - 45 && width <= container.clientWidth;
      });
    });
  });

  test('Ctrl+wheel zooms the pages one step per event and is always cancelled; plain wheel scrolls', async () => {
    await withPage(async ({ page }) => {
      await openPdf(page, 'zoom.pdf', buildPdf({ pages: textPages(4) }));
      await watchUncancelledWheel(page);
      const box = await page.locator('.pdf-scroll-container').boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);

      const steps = [
        // [deltaY, expected scale]: one step whatever the magnitude, rounded like the page-viewer.
        [-1000, 1.1],
        [-3, 1.3],
        [0, 1.3],
        [500, 1.1],
      ];
      await page.keyboard.down('Control');
      for (const [deltaY, expected] of steps) {
        await page.mouse.wheel(0, deltaY);
        await page.waitForFunction(
          (want) => {
            const el = document.querySelector('.pdf-viewer .pdfViewer');
            const f = el && parseFloat(getComputedStyle(el).getPropertyValue('--scale-factor'));
            return f && Math.abs((f * 72) / 96 - want) < 0.001;
          },
          expected,
        );
      }
      await page.keyboard.up('Control');
      assert.equal(await viewerScale(page), 1.1);
      assert.equal(await page.evaluate(() => window.__uncancelledWheel), 0, 'no Ctrl+wheel reaches the page');
      assert.equal(await page.evaluate(() => window.visualViewport?.scale ?? 1), 1);

      const before = await page.locator('.pdf-scroll-container').evaluate((el) => el.scrollTop);
      await page.mouse.wheel(0, 400);
      await page.waitForFunction((top) => document.querySelector('.pdf-scroll-container').scrollTop > top, before);
      assert.equal(await viewerScale(page), 1.1, 'a plain wheel does not zoom');
    });
  });

  test('zero-page files show the empty state; damaged and password-protected (declined) ones the failure panel once', async () => {
    const cases = [
      ['empty.pdf', buildPdf({ pages: [] })],
      ['damaged.pdf', Buffer.from('%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 9 0 R\nthis is not a pdf any more')],
      ['locked.pdf', buildPdf({ pages: textPages(1), encrypt: { user: 'secret', owner: 'boss' } })],
    ];
    await withPage(async ({ page }) => {
      const requested = [];
      page.on('request', (req) => requested.push(req.url()));
      for (const [name, buffer] of cases) {
        await pickFile(page, pdfFile(name, buffer));
        if (name === 'locked.pdf') {
          // A locked file asks first; giving up shows the same panel.
          const form = page.locator('[data-testid=pdf-password]');
          await form.waitFor();
          await form.getByRole('button', { name: '取消' }).click();
        }
        if (name === 'empty.pdf') {
          const empty = page.locator('.pdf-viewer [data-testid=viewer-empty][role=alert]');
          await empty.waitFor();
          assert.equal(await empty.textContent(), '此 PDF 没有可显示的页面');
          assert.equal(await page.locator('.pdf-viewer .viewer-broken').count(), 0);
        } else {
          const panel = page.locator('.pdf-viewer .viewer-broken[role=alert]');
          await panel.waitFor();
          assert.equal(await panel.count(), 1, name);
          assert.equal(await panel.locator('.viewer-broken-title').textContent(), BROKEN_TITLE);
          assert.equal(await panel.locator('.viewer-broken-hint').textContent(), BROKEN_HINT);
        }
        assert.equal(await page.locator('.pdf-viewer .zoom-toolbar, .pdf-scroll-container').count(), 0);
        assert.equal(await page.locator('input[type=password]').count(), 0, `${name}: no password prompt`);
        // The failed document's worker is released with it.
        await page.waitForFunction(() => true);
        await waitForNoWorkers(page);
      }
      assert.ok(!requested.some((url) => /pdf_viewer/.test(url)), 'the page-viewer module is never loaded for failed files');
    });
  });

  test('a PDF locked only by an owner password opens normally', async () => {
    await withPage(async ({ page }) => {
      await openPdf(page, 'owner.pdf', buildPdf({ pages: textPages(1), encrypt: { user: '', owner: 'boss' } }));
      assert.match((await page.locator('.textLayer').first().textContent()) ?? '', /Velarix page 1/);
    });
  });

  test('opening another file while a PDF is open or loading leaves no document or worker behind', async () => {
    await withPage(async ({ page }) => {
      const big = buildPdf({ pages: textPages(300) });
      // Switch right after the pick: the old viewer is still reading or opening.
      await pickFile(page, pdfFile('loading.pdf', big));
      await page.locator('.pdf-viewer').waitFor();
      await pickFile(page, { name: 'next.txt', mimeType: 'text/plain', buffer: Buffer.from('next file') });
      await page.locator('[data-testid=text-code]').filter({ hasText: 'next file' }).waitFor();
      await waitForNoWorkers(page);

      // And once it is fully open, going home releases it too.
      await openPdf(page, 'open.pdf', big);
      assert.equal(page.workers().length, 1);
      await page.keyboard.press('Escape');
      await page.locator('[data-testid=drop-zone]').waitFor();
      await waitForNoWorkers(page);
    });
  });
});

async function waitForNoWorkers(page) {
  const deadline = Date.now() + 10000;
  while (page.workers().length > 0) {
    if (Date.now() > deadline) assert.fail(`workers still alive: ${page.workers().map((w) => w.url()).join(', ')}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
