import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import JSZip from 'jszip';
import { openFile, useBrowser } from './harness.mjs';

const { withPage } = useBrowser({ before, after, assert });

const CORPUS = fileURLToPath(new URL('../../../shared/corpus/cdr/', import.meta.url));
const drawings = existsSync(CORPUS) ? readdirSync(CORPUS).filter((f) => f.endsWith('.cdr')).sort() : [];
const named = (name, buffer) => ({ name, mimeType: '', buffer: Buffer.from(buffer) });

const UNSUPPORTED = '无法解析该 CorelDRAW 文件：可能不是有效的 CDR，或版本超出解析库支持范围（当前支持 CDR 1–23）。';
const BITMAP_FILL = '该文件使用了位图填充（照片 / 纹理），当前引擎无法完整渲染，可能缺少色块或背景。';
const PREVIEW_SHOWN = ' 当前显示文件内嵌预览图，分辨率有限。';

/** What the viewer ends with: a failure text, one picture, or a column of frames. */
async function outcome(page) {
  const handle = await page.waitForFunction(
    () => {
      const alert = document.querySelector('.viewer-area [role=alert]');
      if (alert) return { error: alert.textContent };
      const img = document.querySelector('[data-testid=image-preview]');
      if (img && img.complete && img.naturalWidth > 0) {
        return { picture: { w: img.naturalWidth, h: img.naturalHeight, paper: img.classList.contains('cdr-paper'), src: img.src } };
      }
      const frames = document.querySelectorAll('.tiff-frame');
      const first = document.querySelector('[data-testid=tiff-frame-image-0]');
      if (frames.length && first && first.complete && first.naturalWidth > 0) return { frames: frames.length };
      return null;
    },
    null,
    { timeout: 60000 },
  );
  return handle.jsonValue();
}

/** A corpus drawing with a colour-bitmap style entry added, as drawings with photo fills carry. */
async function withBitmapFill(buffer) {
  const zip = await JSZip.loadAsync(buffer);
  zip.file('styles/fill1.colorbitmap', new Uint8Array([1, 2, 3]));
  return zip.generateAsync({ type: 'nodebuffer', compression: 'DEFLATE' });
}

describe('CorelDRAW drawings', () => {
  test('every corpus drawing shows its pages; several pages go to the frame column', { skip: drawings.length === 0 && 'no corpus' }, async () => {
    await withPage(async ({ page }) => {
      for (const name of drawings) {
        await openFile(page, named(name, readFileSync(CORPUS + name)));
        const shown = await outcome(page);
        assert.equal(shown.error, undefined, `${name}: ${shown.error}`);
        if (name === 'MultiPage.cdr') assert.equal(shown.frames, 2);
        if (shown.frames) {
          assert.ok(shown.frames > 1, name);
          // The frames hold pictures only near the view: the last decodes once scrolled to.
          const last = `tiff-frame-image-${shown.frames - 1}`;
          await page.locator('.continuous-image-viewer [data-testid=doc-scroll]').evaluate((el) => {
            el.scrollTop = el.scrollHeight;
          });
          await page.getByTestId(last).waitFor({ timeout: 30000 });
        } else {
          assert.ok(shown.picture.w > 0 && shown.picture.h > 0, name);
          assert.ok(shown.picture.paper, `${name}: the drawing sits on paper`);
          assert.match(shown.picture.src, /^blob:/);
        }
      }
    });
  });

  test('a drawing with bitmap fills shows the notice and switches to its embedded preview and back', { skip: !drawings.includes('SimpleShapes.cdr') && 'no corpus' }, async () => {
    await withPage(async ({ page }) => {
      const buffer = await withBitmapFill(readFileSync(CORPUS + 'SimpleShapes.cdr'));
      await openFile(page, named('fills.cdr', buffer));
      const vector = await outcome(page);
      assert.ok(vector.picture, JSON.stringify(vector));
      const notice = page.getByTestId('cdr-bitmap-notice');
      assert.equal(await notice.locator('.viewer-notice-text').textContent(), BITMAP_FILL);
      const button = notice.locator('.viewer-notice-action');
      assert.equal(await button.textContent(), '查看内嵌预览');

      const shownSrc = () => page.getByTestId('image-preview').evaluate((img) => img.complete && img.naturalWidth > 0 && img.src);
      await button.click();
      await page.waitForFunction((src) => {
        const img = document.querySelector('[data-testid=image-preview]');
        return img && img.complete && img.naturalWidth > 0 && img.src !== src;
      }, vector.picture.src);
      const previewSrc = await shownSrc();
      assert.equal(await notice.locator('.viewer-notice-text').textContent(), BITMAP_FILL + PREVIEW_SHOWN);
      assert.equal(await button.textContent(), '返回矢量视图');

      await button.click();
      await page.waitForFunction((src) => document.querySelector('[data-testid=image-preview]')?.src === src, vector.picture.src);
      assert.equal(await button.textContent(), '查看内嵌预览');
      // The third press shows the same extracted preview again.
      await button.click();
      await page.waitForFunction((src) => document.querySelector('[data-testid=image-preview]')?.src === src, previewSrc);
    });
  });

  test('a file that is not a drawing, named .cdr, shows the unsupported text; the next drawing opens', async () => {
    await withPage(async ({ page }) => {
      await openFile(page, named('letter.cdr', 'Dear reader,\nthis is plain text.\n'));
      assert.deepEqual(await outcome(page), { error: UNSUPPORTED });
      await openFile(page, named('riff.cdr', Buffer.concat([Buffer.from('RIFF\x20\x00\x00\x00CDRDvrsn'), Buffer.alloc(24)])));
      const riff = await outcome(page);
      assert.ok(typeof riff.error === 'string' && riff.error.startsWith('无法解析该 CorelDRAW 文件'), JSON.stringify(riff));
      if (drawings.includes('SimpleShapes.cdr')) {
        await openFile(page, named('after.cdr', readFileSync(CORPUS + 'SimpleShapes.cdr')));
        assert.ok((await outcome(page)).picture);
      }
    });
  });
});
