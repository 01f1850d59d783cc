import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import JSZip from 'jszip';
import { makePptx } from '../viewers/slides/fixtures/makePptx.mjs';
import { pickFile, useBrowser } from './harness.mjs';
import { declareHuge } from './zipFixtures.mjs';

const FAILED = '无法解析此演示文稿（可能已损坏或加密）。';
const { withPage } = useBrowser({ before, after, assert });
// Short enough that, scrolled to the end, only the last slide is within the look-ahead margin.
const SHORT_WINDOW = { viewport: { width: 1100, height: 560 } };
const pptx = (name, buffer) => ({ name, mimeType: 'application/octet-stream', buffer });

const canvasState = (page) =>
  page.$$eval('.pptx-slide', (boxes) =>
    boxes.map((b) => {
      const c = b.querySelector('canvas.pptx-canvas');
      return { index: Number(b.dataset.slideIndex), w: c.width, h: c.height, css: [c.style.width, c.style.height], box: b.offsetWidth };
    }),
  );

describe('PPTX viewer', () => {
  test('a 40-slide deck scrolled to the end draws one slide at a time and keeps only the last four bitmaps', async () => {
    const deck = await makePptx({ slides: 40 });
    await withPage(async ({ page }) => {
      await pickFile(page, pptx('long.pptx', deck));
      await page.locator('.pptx-slide[data-slide-index="0"][data-draw=drawn]').waitFor();
      // Count slides being drawn at the same moment while the strip scrolls.
      await page.evaluate(() => {
        window.__maxDrawing = 0;
        new MutationObserver(() => {
          const n = document.querySelectorAll('.pptx-slide[data-draw=drawing]').length;
          window.__maxDrawing = Math.max(window.__maxDrawing, n);
        }).observe(document.querySelector('.pptx-viewer'), { attributes: true, subtree: true, attributeFilter: ['data-draw'] });
      });
      const scroller = page.locator('[data-testid=doc-scroll]');
      for (let step = 1; step <= 10; step++) {
        await scroller.evaluate((el, f) => (el.scrollTop = el.scrollHeight * f), step / 10);
        await page.waitForTimeout(50);
      }
      await page.locator('.pptx-slide[data-slide-index="39"][data-draw=drawn]').waitFor();
      await page.waitForFunction(() => !document.querySelector('.pptx-slide[data-draw=drawing], .pptx-slide[data-draw=queued]'));
      const state = await canvasState(page);
      assert.equal(state.length, 40);
      for (const s of state.slice(0, 36)) assert.deepEqual([s.index, s.w, s.h], [s.index, 0, 0], `slide ${s.index + 1} released`);
      assert.deepEqual([state[39].w, state[39].h], [2560, 1440]);
      for (const s of state) assert.deepEqual(s.css, ['1280px', '720px']);
      assert.equal(await page.evaluate(() => window.__maxDrawing), 1);
      // Back at the top, the first slide is drawn again.
      await scroller.evaluate((el) => (el.scrollTop = 0));
      await page.locator('.pptx-slide[data-slide-index="0"][data-draw=drawn]').waitFor();
    }, SHORT_WINDOW);
  });

  test('slide boxes follow the slide size: 4:3, 16:9 and none stated', async () => {
    const cases = [
      ['four-three.pptx', { cx: 9144000, cy: 6858000 }, [960, 720]],
      ['wide.pptx', { cx: 12192000, cy: 6858000 }, [1280, 720]],
      // The library reports a missing size as 10 in × 7.5 in.
      ['unsized.pptx', null, [960, 720]],
    ];
    await withPage(async ({ page }) => {
      for (const [name, size, [w, h]] of cases) {
        await pickFile(page, pptx(name, await makePptx({ slides: 2, size })));
        await page.locator('.file-strip-name', { hasText: name }).waitFor();
        await page.locator('.pptx-slide[data-slide-index="0"][data-draw=drawn]').waitFor();
        const [first] = await canvasState(page);
        assert.deepEqual(first.css, [`${w}px`, `${h}px`], name);
        assert.deepEqual([first.w, first.h], [w * 2, h * 2], name);
        assert.equal(first.box, w, name);
      }
    });
  });

  test('zoom enlarges the drawn slides without redrawing them', async () => {
    await withPage(async ({ page }) => {
      await pickFile(page, pptx('zoom.pptx', await makePptx({ slides: 1 })));
      await page.locator('.pptx-slide[data-draw=drawn]').waitFor();
      const scroller = page.locator('[data-testid=doc-scroll]');
      await scroller.hover();
      await page.keyboard.down('Control');
      for (let i = 0; i < 3; i++) await page.mouse.wheel(0, -100);
      await page.keyboard.up('Control');
      await page.waitForFunction(() => document.querySelector('.pptx-slide').getBoundingClientRect().width > 1280 * 1.5);
      assert.equal(await page.locator('.pptx-slide').getAttribute('data-draw'), 'drawn');
      const [first] = await canvasState(page);
      assert.deepEqual([first.w, first.h], [2560, 1440]);
    });
  });

  test('a deck without slides says so instead of loading forever', async () => {
    await withPage(async ({ page }) => {
      await pickFile(page, pptx('none.pptx', await makePptx({ slides: 0 })));
      const empty = page.getByTestId('viewer-empty');
      await empty.waitFor();
      assert.equal(await empty.textContent(), '此演示文稿没有可显示的幻灯片');
      assert.equal(await page.locator('.pptx-slide, .viewer-loading').count(), 0);
    });
  });

  for (const [label, make] of [
    [
      'a damaged package',
      async () => {
        const zip = new JSZip();
        zip.file('ppt/presentation.xml', '<p:presentation><broken');
        return zip.generateAsync({ type: 'nodebuffer' });
      },
    ],
    ['a directory over the archive limits', async () => declareHuge(await makePptx({ slides: 1 }), 'ppt/slides/slide1.xml')],
  ]) {
    test(`${label} shows the failure text`, async () => {
      const buffer = await make();
      await withPage(async ({ page }) => {
        await pickFile(page, pptx('bad.pptx', buffer));
        await page.getByRole('alert').filter({ hasText: FAILED }).waitFor();
        assert.equal(await page.locator('.pptx-viewer').count(), 0);
      });
    });
  }
});
