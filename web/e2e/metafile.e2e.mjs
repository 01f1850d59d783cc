import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { paintedPixels } from './canvasPixels.mjs';
import { pickFile, useBrowser } from './harness.mjs';

const { withPage } = useBrowser({ before, after, assert });

const CORPUS = fileURLToPath(new URL('../../../shared/corpus/wmf/', import.meta.url));
const named = (name, buffer) => ({ name, mimeType: '', buffer: Buffer.from(buffer) });
const corpus = (file, name = file) => named(name, readFileSync(CORPUS + file));

async function open(page, file) {
  await pickFile(page, file);
  await page.getByTestId('file-strip').getByText(file.name, { exact: true }).waitFor();
}

/** The shown drawing: its natural size and source, or the failure text. */
async function shown(page) {
  const handle = await page.waitForFunction(
    () => {
      const alert = document.querySelector('.viewer-area [role=alert]');
      if (alert) return { error: alert.textContent };
      const img = document.querySelector('[data-testid=image-preview]');
      if (img && img.complete && img.naturalWidth > 0) return { w: img.naturalWidth, h: img.naturalHeight, src: img.src, paper: img.className };
      return null;
    },
    null,
    { timeout: 30000 },
  );
  return handle.jsonValue();
}

/** The SVG text behind the shown picture. */
const shownSvg = (page) =>
  page.evaluate(async () => {
    const img = document.querySelector('[data-testid=image-preview]');
    return (await fetch(img.src)).text();
  });

describe('metafiles in the image viewer', () => {
  test('WMF, EMF, EMF+ and compressed metafiles draw at their own size on white paper', async () => {
    const cases = [
      // name shown, bytes, natural size from the file's frame, a piece of its text or null
      [corpus('poi_santa.wmf'), 181, 194, null],
      [corpus('poi_64716_image2.wmf'), 195, 49, '分'],
      [corpus('emf2svg_test-130.emf'), 624, 468, 'Projection'],
      [corpus('emf2svg_EA-test-file-020.emf'), 677, 952, null],
      [named('chart.emz', gzipSync(readFileSync(CORPUS + 'emf2svg_test-125.emf'))), 955, 688, null],
      // A metafile under another name is found by its bytes.
      [corpus('poi_santa.wmf', 'santa.png'), 181, 194, null],
    ];
    await withPage(async ({ page }) => {
      for (const [file, w, h, text] of cases) {
        await open(page, file);
        const got = await shown(page);
        assert.equal(got.error, undefined, `${file.name}: ${got.error}`);
        assert.deepEqual([Math.round(got.w), Math.round(got.h)], [w, h], file.name);
        assert.match(got.src, /^blob:/, file.name);
        assert.match(got.paper, /cdr-paper/, file.name);
        const svg = await shownSvg(page);
        assert.doesNotMatch(svg, /<script|\son[a-z]+=|foreignObject/i, file.name);
        if (text) assert.ok(svg.includes(text), `${file.name}: ${text}`);
        // Something is drawn, not a blank page.
        const painted = await paintedPixels(page, page.getByTestId('image-canvas'), [255, 255, 255], { tolerance: 40 });
        assert.ok(painted > 200, `${file.name}: ${painted} painted pixels`);
        // Drawings made for white paper start on the light backdrop, as SVG and CorelDRAW do.
        if (/\.(wmf|emf|emz|wmz)$/.test(file.name)) {
          assert.equal(await page.locator('[data-testid=viewer-area]').getAttribute('data-bg'), 'light', file.name);
        }
      }
    });
  });

  test('zoom and pan work as for any picture', async () => {
    await withPage(async ({ page }) => {
      await open(page, corpus('emf2svg_test-130.emf'));
      await shown(page);
      const content = page.getByTestId('image-content');
      const before = await content.evaluate((el) => el.style.transform);
      const viewport = page.getByTestId('image-canvas');
      const box = await viewport.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.keyboard.down('Control');
      await page.mouse.wheel(0, -240);
      await page.keyboard.up('Control');
      await page.waitForFunction((t) => document.querySelector('[data-testid=image-content]').style.transform !== t, before);
      const zoomed = await content.evaluate((el) => el.style.transform);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2 + 60, box.y + box.height / 2 + 30, { steps: 5 });
      await page.mouse.up();
      assert.notEqual(await content.evaluate((el) => el.style.transform), zoomed);
    });
  });

  test('broken and hostile metafiles end in their message, and the next file opens', async () => {
    const santa = readFileSync(CORPUS + 'poi_santa.wmf');
    const bomb = gzipSync(Buffer.concat([santa.subarray(0, 40), Buffer.alloc(200 * 1024 * 1024, 0)]));
    const cases = [
      ['junk.emf', Buffer.from('not a metafile at all, just words'), '无法解析该图元文件（WMF/EMF 文件可能已损坏或格式不受支持）。'],
      ['header.wmf', santa.subarray(0, 40), '该图元文件没有可显示的内容。'],
      ['bomb.wmz', bomb, 'EMZ/WMZ 解压后体积超过上限（32.0 MB），已停止加载。'],
      ['cut.emz', gzipSync(santa).subarray(0, 40), 'EMZ/WMZ 解压失败（文件可能已损坏）。'],
    ];
    await withPage(async ({ page }) => {
      for (const [name, bytes, message] of cases) {
        await open(page, named(name, bytes));
        const got = await shown(page);
        assert.equal(got.error, message, name);
      }
      await open(page, corpus('poi_santa.wmf'));
      const got = await shown(page);
      assert.deepEqual([Math.round(got.w), Math.round(got.h)], [181, 194]);
      assert.equal(await page.getByTestId('metafile-partial').count(), 0);
      // A file whose last records are damaged: what comes before them, with a notice.
      await open(page, corpus('poi_61338.wmf'));
      assert.equal((await shown(page)).error, undefined);
      assert.equal(await page.getByTestId('metafile-partial').textContent(), '该图元文件有部分记录已损坏或超出处理上限，仅显示可读的部分。');
    });
  });
});
