import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { gunzipSync } from 'node:zlib';
import JSZip from 'jszip';
import { openFile, pickFile, useBrowser } from './harness.mjs';

const { withPage } = useBrowser({ before, after, assert });

const CORPUS = '/work/shared/corpus/ppt';
// Written by converter/tools/pptfixtures: text links of every kind; 300 and (gzipped) 10,000 numbered slides.
const fixture = (name) => new URL(`./fixtures/ppt/${name}`, import.meta.url).pathname;
const FAILED = '无法解析此 PowerPoint 文件（可能已损坏或加密）。';
const asFile = (name, buffer) => ({ name, mimeType: '', buffer });
const scratch = mkdtempSync(join(tmpdir(), 'velarix-ppt-'));

/** The slide boxes: index, whether mounted, and the text of the mounted slide. */
const slides = (page) =>
  page.$$eval('.ppt-slide', (boxes) =>
    boxes.map((b) => ({
      index: Number(b.dataset.slideIndex),
      mounted: Boolean(b.shadowRoot?.querySelector('svg.pptjs-slide')),
      text: b.shadowRoot?.textContent ?? '',
      size: [b.offsetWidth, b.offsetHeight],
    })),
  );

/** A corpus file with its Current User record saying "encrypted". */
function encrypted(path) {
  const bytes = Buffer.from(readFileSync(path));
  // The record's fixed size (0x14), then the token of an unencrypted file.
  const plain = Buffer.from([0x14, 0, 0, 0, 0x5f, 0xc0, 0x91, 0xe3]);
  const at = bytes.indexOf(plain);
  if (at < 0) throw new Error('no current user record found');
  bytes.writeUInt32LE(0xf3d1c4df, at + 4);
  return bytes;
}

describe('legacy PPT viewer', () => {
  test('every corpus presentation shows every slide, drawn in its own shadow tree', async () => {
    const expected = {
      'testComment.ppt': [[960, 720], 'Here is some text'],
      'testPPT_masterFooter.ppt': [[960, 720], 'Master footer is here'],
      'testPPT_groups.ppt': [[1280, 720], 'MyTitle', 'Text box1', 'Text box5', 'Ungrouped text box'],
    };
    await withPage(async ({ page }) => {
      const wasm = page.waitForResponse((r) => r.url().endsWith('/wasm/msppt.wasm'));
      for (const [name, [size, ...texts]] of Object.entries(expected)) {
        await openFile(page, `${CORPUS}/${name}`);
        await page.getByTestId('ppt-viewer').waitFor();
        await page.waitForFunction(() => {
          const boxes = Array.from(document.querySelectorAll('.ppt-slide'));
          return boxes.length > 0 && boxes.every((b) => b.shadowRoot?.querySelector('svg.pptjs-slide'));
        });
        const shown = await slides(page);
        assert.equal(shown.length, 1, name);
        for (const t of texts) assert.ok(shown[0].text.includes(t), `${name}: ${t}`);
        assert.deepEqual(shown[0].size, size, name);
      }
      assert.equal((await wasm).headers()['content-type'], 'application/wasm');
      // The groups deck's pictures (a SmartArt drawing, a photo) arrive as decoded images.
      const pictures = await page.$eval('.ppt-slide', (b) =>
        Array.from(b.shadowRoot.querySelectorAll('img'), (img) => [img.src.slice(0, 15), img.complete && img.naturalWidth > 0]),
      );
      assert.ok(pictures.length >= 2, `pictures: ${pictures.length}`);
      for (const [src, decoded] of pictures) assert.deepEqual([src.startsWith('data:image/'), decoded], [true, true]);
    });
  });

  test('links: javascript: and file: targets are gone, web and in-presentation links stay', async () => {
    await withPage(async ({ page }) => {
      // A compound file named .pptx is a legacy presentation too.
      await openFile(page, asFile('links.pptx', readFileSync(fixture('links.ppt'))));
      const box = page.locator('.ppt-slide').first();
      await page.waitForFunction(() => document.querySelector('.ppt-slide')?.shadowRoot?.querySelector('a'));
      const links = await box.evaluate((b) =>
        Array.from(b.shadowRoot.querySelectorAll('a'), (a) => [a.textContent, a.getAttribute('href'), a.getAttribute('target'), a.getAttribute('rel')]),
      );
      assert.deepEqual(links, [
        ['Script link', null, null, null],
        ['Web link', 'https://example.com/web', '_blank', 'noopener noreferrer'],
        ['File link', null, null, null],
        ['Slide link', '#slide3', '_blank', 'noopener noreferrer'],
      ]);
      const fill = await box.evaluate((b) => b.shadowRoot.querySelector('svg.pptjs-slide rect:not(.pptjs-background)')?.getAttribute('fill'));
      assert.equal(fill, '#ff0000');
    });
  });

  test('300 slides: only slides near the view are mounted; scrolling mounts the rest once', async () => {
    await withPage(async ({ page }) => {
      await openFile(page, fixture('long.ppt'));
      await page.waitForFunction(() => document.querySelector('.ppt-slide')?.shadowRoot);
      await page.waitForTimeout(300);
      let shown = await slides(page);
      assert.equal(shown.length, 300);
      const near = shown.filter((s) => s.mounted).map((s) => s.index);
      assert.ok(near.length >= 1 && near.length <= 6, `mounted at the top: ${near}`);
      assert.equal(near[0], 0);
      assert.equal(shown[299].mounted, false);
      assert.ok(shown[0].text.includes('Slide number 1'));
      // Mark what is mounted, to see that nothing is mounted twice.
      await page.$$eval('.ppt-slide', (boxes) => boxes.forEach((b) => b.shadowRoot && (b.shadowRoot.querySelector('svg').dataset.first = '1')));
      const scroller = page.locator('[data-testid=doc-scroll]');
      await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight));
      await page.waitForFunction(() => document.querySelector('.ppt-slide[data-slide-index="299"]')?.shadowRoot);
      shown = await slides(page);
      assert.ok(shown[299].text.includes('Slide number 300'));
      assert.equal(shown[150].mounted, false, 'slides skipped over are not mounted');
      await scroller.evaluate((el) => (el.scrollTop = 0));
      await page.waitForTimeout(300);
      const kept = await page.$$eval('.ppt-slide', (boxes) => boxes.slice(0, 3).map((b) => b.shadowRoot?.querySelector('svg')?.dataset.first ?? null));
      assert.equal(kept[0], '1');
    });
  });

  test('a presentation inside a ZIP archive is previewed in the legacy viewer', async () => {
    const zip = new JSZip();
    zip.file('decks/links.ppt', readFileSync(fixture('links.ppt')));
    const buffer = await zip.generateAsync({ type: 'nodebuffer' });
    await withPage(async ({ page }) => {
      await openFile(page, asFile('decks.zip', buffer));
      await page.locator('.zip-item-btn', { has: page.locator('.zip-entry-name', { hasText: 'links.ppt' }) }).click();
      await page.locator('.entry-preview[data-entry-kind=ppt] .ppt-slide').waitFor();
      await page.waitForFunction(() => document.querySelector('.entry-preview .ppt-slide')?.shadowRoot?.textContent.includes('Web link'));
    });
  });

  test('a presentation without a slide says so instead of a blank, busy-looking stage', async () => {
    await withPage(async ({ page }) => {
      await openFile(page, `${CORPUS}/poi_empty.ppt`);
      const empty = page.getByTestId('viewer-empty');
      await empty.waitFor();
      assert.equal(await empty.textContent(), '此演示文稿没有可显示的幻灯片');
      assert.equal(await page.locator('.ppt-slide, .viewer-loading').count(), 0);
    });
  });

  test('encrypted and truncated presentations show the failure text once', async () => {
    const sample = `${CORPUS}/testComment.ppt`;
    const whole = readFileSync(sample);
    const cases = [
      ['locked.ppt', encrypted(sample)],
      ['cut.ppt', whole.subarray(0, Math.floor(whole.length / 2))],
    ];
    await withPage(async ({ page }) => {
      page.on('console', () => {});
      for (const [name, bytes] of cases) {
        await openFile(page, asFile(name, bytes));
        const alert = page.getByRole('alert');
        await alert.waitFor();
        assert.equal(await alert.count(), 1, name);
        assert.equal(await alert.textContent(), FAILED, name);
        assert.equal(await page.locator('.ppt-slide').count(), 0, name);
      }
    });
  });

  test('10,000 slides: the strip lays out, mounts only what is near, and stays responsive', async () => {
    await withPage(async ({ page }) => {
      await openFile(page, asFile('many.ppt', gunzipSync(readFileSync(fixture('many.ppt.gz')))));
      await page.waitForFunction(() => document.querySelector('.ppt-slide')?.shadowRoot?.querySelector('svg.pptjs-slide'), null, {
        timeout: 60000,
      });
      const t0 = Date.now();
      await page.evaluate(() => 1);
      const answer = Date.now() - t0;
      assert.ok(answer < 1000, `a trivial evaluate took ${answer} ms after the first slide was shown`);
      const strip = () =>
        page.evaluate(() => {
          const boxes = Array.from(document.querySelectorAll('.ppt-slide'));
          const last = boxes.at(-1);
          return {
            count: boxes.length,
            mounted: boxes.filter((b) => b.shadowRoot).map((b) => Number(b.dataset.slideIndex)),
            last: [last.offsetWidth, last.offsetHeight],
            shownHeight: boxes[0].getBoundingClientRect().height,
            scrollHeight: document.querySelector('[data-testid=doc-scroll]').scrollHeight,
            lastText: last.shadowRoot?.querySelector('svg.pptjs-slide')?.textContent ?? '',
          };
        });
      const top = await strip();
      assert.equal(top.count, 10000);
      assert.deepEqual(top.last, [960, 720]);
      // Every box takes its place in the scrolled height: one shown slide height each, plus a small gap.
      const perSlide = top.scrollHeight / 10000;
      assert.ok(perSlide >= top.shownHeight && perSlide <= top.shownHeight + 40, `${perSlide} px per slide, ${top.shownHeight} px shown`);
      assert.ok(top.mounted.length >= 1 && top.mounted.length <= 6, `mounted at the top: ${top.mounted}`);
      assert.equal(top.mounted[0], 0);

      await page.locator('[data-testid=doc-scroll]').evaluate((el) => (el.scrollTop = el.scrollHeight));
      await page.waitForFunction(() => document.querySelector('.ppt-slide[data-slide-index="9999"]')?.shadowRoot);
      const end = await strip();
      assert.ok(end.lastText.includes('Slide number 10000'), end.lastText);
      const added = end.mounted.filter((i) => !top.mounted.includes(i));
      assert.ok(added.length >= 1 && added.length <= 6 && added.every((i) => i >= 9990), `mounted at the end: ${added}`);
    });
  });

  test('a presentation over the ceiling is refused before it is read', async () => {
    await withPage(async ({ page }) => {
      const wasm = [];
      page.on('request', (r) => r.url().endsWith('/wasm/msppt.wasm') && wasm.push(r.url()));
      const big = join(scratch, 'big.ppt');
      // A real compound file's head, so that the content says PowerPoint too; the rest is a hole.
      writeFileSync(big, readFileSync(fixture('links.ppt')));
      truncateSync(big, 61 * 1024 * 1024);
      await pickFile(page, big);
      const alert = page.getByRole('alert');
      await alert.waitFor();
      assert.equal(await alert.count(), 1);
      assert.equal(await alert.textContent(), '该演示文稿超过安全预览上限（60 MB）。请先拆分，或在桌面应用中另存为更小的文件后再试。');
      assert.equal(await page.locator('.ppt-slide').count(), 0);
      assert.deepEqual(wasm, [], 'the converter is not even loaded');
    });
  });
});
