import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { buildPdf } from '../viewers/pdf/fixtures/makePdf.mjs';
import { makePsdHeader, makeTiff } from '../viewers/image/fixtures/imageFixtures.mjs';
import { pickFile, useBrowser } from './harness.mjs';

const { withPage } = useBrowser({ before, after, assert });

const CORPUS = fileURLToPath(new URL('../../../shared/corpus/', import.meta.url));
const named = (name, buffer) => ({ name, mimeType: '', buffer: Buffer.from(buffer) });
const corpus = (path, name = path.split('/').pop()) => named(name, readFileSync(CORPUS + path));

async function open(page, file) {
  await pickFile(page, file);
  await page.getByTestId('file-strip').getByText(file.name, { exact: true }).waitFor();
}

/** Waits for the shown picture and gives its natural size and how it is shown. */
async function shownSize(page) {
  const handle = await page.waitForFunction(
    () => {
      if (document.querySelector('.viewer-area [role=alert]')) return { error: document.querySelector('.viewer-area [role=alert]').textContent };
      const img = document.querySelector('[data-testid=image-preview]');
      if (img && img.complete && img.naturalWidth > 0) return { via: 'img', w: img.naturalWidth, h: img.naturalHeight, src: img.src };
      const canvas = document.querySelector('[data-testid=tiff-canvas]');
      if (canvas && canvas.width > 0) return { via: 'canvas', w: canvas.width, h: canvas.height };
      const frame = document.querySelector('[data-testid=tiff-frame-canvas-0], [data-testid=tiff-frame-image-0]');
      if (frame instanceof HTMLCanvasElement && frame.width > 0) return { via: 'frames', w: frame.width, h: frame.height };
      if (frame instanceof HTMLImageElement && frame.complete && frame.naturalWidth > 0) return { via: 'frames', w: frame.naturalWidth, h: frame.naturalHeight };
      return null;
    },
    null,
    { timeout: 30000 },
  );
  return handle.jsonValue();
}

/** Pixels held by the multi-frame column: canvases with a backing store and shown images. */
const heldFrames = (page) =>
  page.evaluate(() => {
    const canvases = [...document.querySelectorAll('.continuous-image-viewer canvas')].filter((c) => c.width * c.height > 0);
    const images = document.querySelectorAll('.continuous-image-viewer .tiff-frame img');
    return canvases.length + images.length;
  });

/** Scrolls the column from top to bottom in steps, watching how many frames hold pixels. */
async function scrollThrough(page, lastTestId) {
  let most = 0;
  const scroller = page.locator('.continuous-image-viewer [data-testid=doc-scroll]');
  const height = await scroller.evaluate((el) => el.scrollHeight - el.clientHeight);
  for (let top = 0; top <= height + 400; top += 400) {
    await scroller.evaluate((el, y) => {
      el.scrollTop = y;
    }, top);
    await page.waitForTimeout(60);
    most = Math.max(most, await heldFrames(page));
  }
  await page.waitForFunction((id) => {
    const el = document.querySelector(`[data-testid=${id}]`);
    return el && ((el instanceof HTMLCanvasElement && el.width > 0) || (el instanceof HTMLImageElement && el.complete));
  }, lastTestId);
  most = Math.max(most, await heldFrames(page));
  const first = await page.locator('[data-testid=tiff-frame-0] canvas, [data-testid=tiff-frame-0] img').evaluate((el) =>
    el instanceof HTMLCanvasElement ? el.width : 1,
  );
  return { most, firstHeld: first > 0 };
}

describe('image viewer', () => {
  test('real pictures of every kind show at their natural size', async () => {
    // Sizes from ffprobe, and from the files' own 'ispe' boxes where it cannot read them.
    const cases = [
      ['image/blend_op_over_near_transparent.png', 'img', 128, 64],
      ['image/hopper.jpg', 'img', 128, 128],
      ['image/iss634.gif', 'img', 245, 245],
      ['image/iss634.webp', 'img', 245, 245],
      ['image/pillow.ico', 'img', 256, 256],
      // 120.160 mm × 147.910 mm at 96 px per inch.
      ['image/xapian_diagram.svg', 'img', 454, 559],
      ['avif/fox.profile2.12bpc.yuv444.avif', 'img', 1204, 800],
      // Coded 1920 × 1080 with a quarter turn ('irot') that the web view applies.
      ['avif/Ronda_rotate90.avif', 'img', 1080, 1920],
      ['heic/small_heif.heif', 'img', 64, 64],
      ['psd/ColorFillLayer.psd', 'img', 100, 100],
      ['psd/TransformedText.psd', 'img', 200, 200],
      // CMYK with layers: the composite is read without the PSD reader.
      ['psd/layers.psd', 'img', 500, 500],
      ['tiff/tiff_16bit_RGBa.tiff', 'canvas', 100, 40],
      ['tiff/33266.tif', 'frames', 419, 436],
    ];
    // A BigTIFF of two compressed pages, as ImageMagick writes them.
    const bigTiff = named('big.tif', readFileSync(fileURLToPath(new URL('../viewers/image/fixtures/imagemagick-big.tif', import.meta.url))));
    await withPage(async ({ page }) => {
      for (const [path, via, w, h] of cases) {
        await open(page, corpus(path));
        const shown = await shownSize(page);
        assert.deepEqual(shown.error, undefined, `${path}: ${shown.error}`);
        assert.deepEqual([shown.via, shown.w, shown.h], [via, w, h], path);
        if (via === 'img') assert.match(shown.src, /^blob:/, path);
      }
      await open(page, bigTiff);
      const shown = await shownSize(page);
      assert.deepEqual([shown.error, shown.via, shown.w, shown.h], [undefined, 'frames', 48, 32]);
    });
  });

  test('an AVIF turned or mirrored shows as the encoder meant, and a PNG with bytes after its end opens', async () => {
    // Made with avifenc from one 64 × 32 picture: a lime band on top, a blue band on the left, red elsewhere.
    const fixture = (name) => named(name, readFileSync(fileURLToPath(new URL(`../viewers/image/fixtures/${name}`, import.meta.url))));
    const cases = [
      ['plain.avif', 64, 32, { tl: 'lime', tr: 'lime', bl: 'blue', br: 'red' }],
      ['turned.avif', 32, 64, { tl: 'lime', tr: 'red', bl: 'lime', br: 'blue' }],
      ['mirrored.avif', 64, 32, { tl: 'lime', tr: 'lime', bl: 'red', br: 'blue' }],
      ['turned-mirrored.avif', 32, 64, { tl: 'lime', tr: 'blue', bl: 'lime', br: 'red' }],
    ];
    await withPage(async ({ page }) => {
      for (const [name, w, h, corners] of cases) {
        await open(page, fixture(name));
        const shown = await shownSize(page);
        assert.deepEqual([shown.error, shown.w, shown.h], [undefined, w, h], name);
        const seen = await page.locator('[data-testid=image-preview]').evaluate((img) => {
          const c = document.createElement('canvas');
          c.width = img.naturalWidth;
          c.height = img.naturalHeight;
          const g = c.getContext('2d');
          g.drawImage(img, 0, 0);
          const at = (x, y) => {
            const [r, gr, b] = g.getImageData(x, y, 1, 1).data;
            return r > 128 ? 'red' : gr > 128 ? 'lime' : b > 128 ? 'blue' : 'other';
          };
          return { tl: at(1, 1), tr: at(c.width - 2, 1), bl: at(1, c.height - 2), br: at(c.width - 2, c.height - 2) };
        });
        assert.deepEqual(seen, corners, name);
      }
      const png = readFileSync(CORPUS + 'image/blend_op_over_near_transparent.png');
      await open(page, named('trailing.png', Buffer.concat([png, Buffer.alloc(4096, 0x41)])));
      const shown = await shownSize(page);
      assert.deepEqual([shown.error, shown.w, shown.h], [undefined, 128, 64]);
    });
  });

  test('a PSD named .png opens through the PSD reader', async () => {
    await withPage(async ({ page }) => {
      await open(page, corpus('psd/ColorFillLayer.psd', 'layer.png'));
      const shown = await shownSize(page);
      assert.deepEqual([shown.via, shown.w, shown.h], ['img', 100, 100]);
      assert.equal(await page.locator('.viewer-area [role=alert]').count(), 0);
      // The web view never got the Photoshop bytes: the picture is a PNG of the composite.
      const type = await page.locator('[data-testid=image-preview]').evaluate(async (img) => (await (await fetch(img.src)).blob()).type);
      assert.equal(type, 'image/png');
    });
  });

  test('an SVG with a script and a remote picture runs nothing and asks for nothing', async () => {
    await withPage(async ({ page, foreign }) => {
      const svg = `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="120" height="80" onload="window.__svgRan = 'onload'">
        <script>window.__svgRan = 'script'; fetch('https://example.com/beacon');</script>
        <image href="https://example.com/remote.png" width="50" height="50"/>
        <image xlink:href="http://example.org/other.png" x="60" width="50" height="50"/>
        <rect width="120" height="80" fill="teal" fill-opacity="0.3"/>
      </svg>`;
      await open(page, named('active.svg', svg));
      const shown = await shownSize(page);
      assert.deepEqual([shown.w, shown.h], [120, 80]);
      await page.waitForTimeout(300);
      assert.equal(await page.evaluate(() => window.__svgRan), undefined);
      assert.deepEqual(foreign, [], 'not even a refused request');
      assert.equal(await page.locator('iframe, object, embed').count(), 0);
    });
  });

  test('a multi-frame TIFF and a 3-page Illustrator file scroll with at most 3 frames decoded', async () => {
    await withPage(async ({ page }) => {
      const frames = Array.from({ length: 12 }, (_, i) => ({ width: 600, height: 900, shade: 40 + i * 10 }));
      await open(page, named('pages.tiff', makeTiff(frames)));
      await page.locator('[data-testid=tiff-frame-canvas-0]').waitFor();
      assert.equal(await page.locator('.tiff-frame').count(), 12);
      const tiff = await scrollThrough(page, 'tiff-frame-canvas-11');
      assert.ok(tiff.most <= 3, `${tiff.most} frames held pixels at once`);
      assert.equal(tiff.firstHeld, false, 'the first frame lost its pixels far behind');

      const ai = buildPdf({ pages: [0, 1, 2].map((i) => ({ text: [`Artboard ${i + 1}`], width: 300, height: 400 })) });
      await open(page, named('three.ai', ai));
      await page.locator('.tiff-frame').first().waitFor();
      assert.equal(await page.locator('.tiff-frame').count(), 3);
      // 300 × 400 pt at the ×4 cap.
      assert.equal(await page.getByTestId('tiff-frame-2').evaluate((el) => el.style.height), '1600px');
      const art = await scrollThrough(page, 'tiff-frame-image-2');
      assert.ok(art.most <= 3, `${art.most} pages held pixels at once`);
      assert.equal(await page.getByTestId('ai-pages-warning').count(), 0);
    });
  });

  test('an Illustrator file over the page ceiling shows the first 100 pages and says so', async () => {
    await withPage(async ({ page }) => {
      const pages = Array.from({ length: 120 }, (_, i) => ({ text: [`${i + 1}`], width: 100, height: 100 }));
      await open(page, named('many.ai', buildPdf({ pages })));
      const notice = page.getByTestId('ai-pages-warning');
      await notice.waitFor();
      assert.equal(await notice.textContent(), '该 AI 文件包含 120 个画板，超过预览上限 100 页，已仅显示前 100 页。');
      assert.match(await notice.getAttribute('class'), /viewer-notice--info/);
      assert.equal(await page.locator('.tiff-frame').count(), 100);
    });
  });

  test('a single-page Illustrator file and an SVGZ show as pictures', async () => {
    await withPage(async ({ page }) => {
      await open(page, named('one.ai', buildPdf({ pages: [{ text: ['Logo'], width: 2000, height: 1000 }] })));
      let shown = await shownSize(page);
      // The longest side is held to 4096 px.
      assert.deepEqual([shown.via, shown.w, shown.h], ['img', 4096, 2048]);
      const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="48"><circle cx="32" cy="24" r="20"/></svg>';
      await open(page, named('icon.svgz', gzipSync(svg)));
      shown = await shownSize(page);
      assert.deepEqual([shown.via, shown.w, shown.h], ['img', 64, 48]);
      assert.equal(await page.locator('[data-testid=viewer-area]').getAttribute('data-bg'), 'dark');
    });
  });

  test('hostile pictures end in their message, and the next file opens', async () => {
    const png = readFileSync(CORPUS + 'image/blend_op_over_near_transparent.png');
    const bomb = gzipSync(Buffer.concat([Buffer.from('<svg xmlns="http://www.w3.org/2000/svg">'), Buffer.alloc(200 * 1024 * 1024, 0x20)]));
    const cases = [
      ['frames.tif', makeTiff(Array.from({ length: 10000 }, () => ({ width: 1, height: 1, declared: true }))), 'TIFF 帧数过多（10000 帧，上限 50 帧），已停止解析。'],
      ['huge.tiff', makeTiff([{ width: 40000, height: 25000, declared: true }]), 'TIFF 总像素过大（超过 1 亿），已停止解析。'],
      ['huge.psd', Buffer.concat([makePsdHeader(100000, 100000), Buffer.alloc(4096)]), 'PSD 尺寸过大（总像素超过 1 亿），已停止解码。'],
      ['bomb.svgz', bomb, 'SVGZ 解压后体积超过上限（32.0 MB），已停止加载。'],
      ['cut.svgz', gzipSync('<svg xmlns="http://www.w3.org/2000/svg"/>').subarray(0, 15), 'SVGZ 解压失败（文件可能已损坏）。'],
      ['cut.png', png.subarray(0, 200), '无法显示该图片（文件可能已损坏或格式不受支持）。'],
      // 20000 × 20000 declared by the header of a picture of a few bytes.
      ['huge.png', Buffer.concat([png.subarray(0, 16), Buffer.from('00004e2000004e20', 'hex'), png.subarray(24)]), 'PNG 尺寸过大（总像素超过 1 亿），已停止解码。'],
      ['broken.avif', Buffer.concat([Buffer.from('000000186674797061766966000000006d696631', 'hex'), Buffer.alloc(300, 7)]), '您的浏览器不支持 AVIF，请使用 Chrome/Edge 新版。'],
      ['neither.ai', Buffer.from('%!PS-Adobe-3.0 not a PDF'), '无法解析该 AI 文件（非 PDF/SVG 兼容格式）。'],
    ];
    await withPage(async ({ page }) => {
      for (const [name, bytes, message] of cases) {
        await open(page, named(name, bytes));
        const alert = page.locator('.viewer-area [role=alert]');
        await alert.waitFor({ timeout: 30000 }).catch(async () => {
          assert.fail(`${name}: no failure text; shown ${JSON.stringify(await page.getByTestId('viewer-area').innerHTML())}`);
        });
        assert.equal(await alert.textContent(), message, name);
        // Still answering.
        assert.equal(await page.evaluate(() => 1 + 1), 2);
      }
      const pages = Array.from({ length: 5000 }, () => ({ width: 50, height: 50 }));
      await open(page, named('five-thousand.ai', buildPdf({ pages })));
      await page.getByTestId('ai-pages-warning').waitFor({ timeout: 60000 });
      assert.match(await page.getByTestId('ai-pages-warning').textContent(), /包含 5000 个画板/);
      await open(page, named('after.png', png));
      const shown = await shownSize(page);
      assert.deepEqual([shown.w, shown.h], [128, 64]);
    });
  });
});
