import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { createDeflateRaw, deflateRawSync } from 'node:zlib';
import JSZip from 'jszip';
import { openFile, useBrowser } from './harness.mjs';
import { rawZip } from './zipFixtures.mjs';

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

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/**
 * A ZIP written by hand, so that an entry can carry sizes other than its real ones.
 * Entries: { name, data } (deflated here) or { name, raw, crc, size } (already deflated),
 * with an optional `declared` size written into the local header and the directory instead.
 */
function zipOf(entries) {
  return rawZip(
    entries.map((entry) => ({
      name: entry.name,
      data: entry.raw ?? deflateRawSync(entry.data),
      method: 8,
      size: entry.declared ?? entry.size ?? entry.data.length,
      crc: entry.crc ?? crc32(entry.data),
    })),
  );
}

/** The corpus drawing's entries, uncompressed, with `change(name, data)` giving a replacement entry or undefined to keep. */
async function repacked(buffer, change = () => undefined, extra = []) {
  const zip = await JSZip.loadAsync(buffer);
  const entries = [];
  for (const name of Object.keys(zip.files)) {
    if (zip.files[name].dir) continue;
    const data = Buffer.from(await zip.files[name].async('uint8array'));
    entries.push(change(name, data) ?? { name, data });
  }
  return zipOf([...entries, ...extra]);
}

/** `megabytes` of zeros, deflated a slice at a time (about 1 KB per MB), with their true CRC and size. */
async function zerosDeflated(megabytes) {
  const slice = Buffer.alloc(1 << 20);
  const deflate = createDeflateRaw({ level: 9 });
  const parts = [];
  deflate.on('data', (part) => parts.push(part));
  const done = new Promise((resolve, reject) => deflate.on('end', resolve).on('error', reject));
  let c = 0xffffffff;
  for (let m = 0; m < megabytes; m++) {
    for (let i = 0; i < slice.length; i++) c = CRC_TABLE[c & 0xff] ^ (c >>> 8);
    if (!deflate.write(slice)) await new Promise((resolve) => deflate.once('drain', resolve));
  }
  deflate.end();
  await done;
  return { raw: Buffer.concat(parts), crc: (c ^ 0xffffffff) >>> 0, size: megabytes * (1 << 20) };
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
          // Each page on white paper of its own, whichever backdrop is behind the column.
          const papers = await page.locator('.continuous-image-viewer .tiff-frame').evaluateAll((boxes) => boxes.map((b) => getComputedStyle(b).backgroundColor));
          assert.deepEqual(papers, papers.map(() => 'rgb(255, 255, 255)'), name);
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

const FILL = { name: 'styles/fill1.colorbitmap', data: Buffer.from([1, 2, 3]) };
const PARSE_FAILED = '无法解析该 CorelDRAW 文件（文件结构异常，或含暂不支持的对象）。';
const TIMED_OUT = 'CorelDRAW 文件解析超时（文件可能过大或结构异常）。';

/** A RIFF drawing: the header, a version chunk, then `rest`. */
function riffDrawing(declared, rest) {
  const head = Buffer.alloc(12 + 10);
  head.write('RIFF', 0, 'latin1');
  head.writeUInt32LE(declared, 4);
  head.write('CDRDvrsn', 8, 'latin1');
  head.writeUInt32LE(2, 16);
  head.writeUInt16LE(1300, 20);
  return Buffer.concat([head, rest]);
}

function chunk(id, declared, body) {
  const head = Buffer.alloc(8);
  head.write(id, 0, 'latin1');
  head.writeUInt32LE(declared, 4);
  return Buffer.concat([head, body]);
}

describe('hostile CorelDRAW drawings', { skip: !drawings.includes('SimpleShapes.cdr') && 'no corpus' }, () => {
  const simple = () => readFileSync(CORPUS + 'SimpleShapes.cdr');

  /** Waits `ms` or for `until`, asking the page a trivial question every quarter second; the slowest answer in ms. */
  async function answering(page, until, ms = Infinity) {
    let settled = false;
    until?.finally(() => (settled = true)).catch(() => {});
    const started = Date.now();
    let slowest = 0;
    while (!settled && Date.now() - started < ms) {
      const asked = Date.now();
      assert.equal(await page.evaluate(() => 1 + 1), 2);
      slowest = Math.max(slowest, Date.now() - asked);
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
    return slowest;
  }

  async function nextDrawingOpens(page, after) {
    await openFile(page, named(`after-${after}`, simple()));
    const shown = await outcome(page);
    assert.ok(shown.picture, JSON.stringify(shown));
  }

  const bombs = [
    // Inflated in full by the converter.
    ['list-256m.cdr', 'content/dataFileList.dat', 256],
    // More than the converter's memory can hold.
    ['list-1g.cdr', 'content/dataFileList.dat', 1024],
    ['root-256m.cdr', 'content/root.dat', 256],
  ];
  for (const [fileName, target, megabytes] of bombs) {
    test(`${fileName}: ${target} inflating to ${megabytes} MB ends in a failure text within the time limit; the page answers; the next drawing opens`, async () => {
      const bomb = await zerosDeflated(megabytes);
      const buffer = await repacked(simple(), (name) => (name === target ? { name, ...bomb } : undefined));
      await withPage(async ({ page }) => {
        const started = Date.now();
        await openFile(page, named(fileName, buffer));
        const ending = outcome(page);
        const slowest = await answering(page, ending);
        const shown = await ending;
        const took = Date.now() - started;
        console.log(`${fileName} (${buffer.length} bytes): ${shown.error ?? 'picture'} in ${took} ms; slowest answer ${slowest} ms`);
        assert.ok([PARSE_FAILED, UNSUPPORTED, TIMED_OUT].includes(shown.error), JSON.stringify(shown));
        assert.ok(took < 35000, `${took} ms`);
        assert.ok(slowest < 1000, `the page answered in ${slowest} ms while converting`);
        await nextDrawingOpens(page, fileName);
      });
    });
  }

  test('a preview entry whose directory size lies is not shown: the drawing stays with its toggle; the next drawing opens', async () => {
    const bomb = await zerosDeflated(256);
    const lies = [
      ['preview-huge.cdr', (name, data) => ({ name, data, declared: 0xffffffff })],
      ['preview-short.cdr', (name, data) => ({ name, data, declared: 1 })],
      // Declares the real preview's size but inflates to 256 MB.
      ['preview-bomb.cdr', (name, data) => ({ name, ...bomb, declared: data.length })],
    ];
    await withPage(async ({ page }) => {
      for (const [fileName, lie] of lies) {
        const buffer = await repacked(simple(), (name, data) => (name === 'previews/page1.png' ? lie(name, data) : undefined), [FILL]);
        await openFile(page, named(fileName, buffer));
        const vector = await outcome(page);
        assert.ok(vector.picture, `${fileName}: ${JSON.stringify(vector)}`);
        const notice = page.getByTestId('cdr-bitmap-notice');
        const button = notice.locator('.viewer-notice-action');
        await button.click();
        const slowest = await answering(page, null, 5000);
        console.log(`${fileName}: slowest answer ${slowest} ms after asking for the preview`);
        assert.ok(slowest < 1000, `${fileName}: ${slowest} ms`);
        assert.equal(await page.getByTestId('image-preview').evaluate((img) => img.src), vector.picture.src, fileName);
        assert.equal(await notice.locator('.viewer-notice-text').textContent(), BITMAP_FILL);
        assert.equal(await button.textContent(), '查看内嵌预览');
      }
      await nextDrawingOpens(page, 'previews.cdr');
    });
  });

  test('a preview entry inflating to 256 MB behind an honest directory is not shown: the drawing stays with its toggle; the next drawing opens', async () => {
    const bomb = await zerosDeflated(256);
    const buffer = await repacked(simple(), (name) => (name === 'previews/page1.png' ? { name, ...bomb } : undefined), [FILL]);
    await withPage(async ({ page }) => {
      await openFile(page, named('preview-zeros.cdr', buffer));
      const vector = await outcome(page);
      assert.ok(vector.picture, JSON.stringify(vector));
      const notice = page.getByTestId('cdr-bitmap-notice');
      const button = notice.locator('.viewer-notice-action');
      await button.click();
      const slowest = await answering(page, null, 5000);
      console.log(`preview-zeros.cdr: slowest answer ${slowest} ms after asking for the preview`);
      assert.ok(slowest < 1000, `${slowest} ms`);
      assert.equal(await page.getByTestId('image-preview').evaluate((img) => img.src), vector.picture.src);
      assert.equal(await notice.locator('.viewer-notice-text').textContent(), BITMAP_FILL);
      assert.equal(await button.textContent(), '查看内嵌预览');
      await nextDrawingOpens(page, 'preview-zeros.cdr');
    });
  });

  test('RIFF drawings declaring huge chunks end in a failure text; the next drawing opens', async () => {
    const cases = [
      ['riff-huge.cdr', riffDrawing(0xfffffff0, chunk('LIST', 0x20, Buffer.alloc(0x20)))],
      ['riff-list-huge.cdr', riffDrawing(0x1000, chunk('LIST', 0xfffffff0, Buffer.concat([Buffer.from('doc '), Buffer.alloc(64)])))],
      ['riff-data-huge.cdr', riffDrawing(0x1000, chunk('LIST', 0x40, Buffer.concat([Buffer.from('doc '), chunk('mcfg', 0x7ffffff0, Buffer.alloc(56))])))],
    ];
    await withPage(async ({ page }) => {
      for (const [fileName, buffer] of cases) {
        const started = Date.now();
        await openFile(page, named(fileName, buffer));
        const ending = outcome(page);
        const slowest = await answering(page, ending);
        const shown = await ending;
        console.log(`${fileName}: ${shown.error ?? JSON.stringify(shown)} in ${Date.now() - started} ms; slowest answer ${slowest} ms`);
        assert.ok([PARSE_FAILED, UNSUPPORTED, TIMED_OUT].includes(shown.error), `${fileName}: ${JSON.stringify(shown)}`);
        assert.ok(slowest < 1000, `${fileName}: ${slowest} ms`);
      }
      await nextDrawingOpens(page, 'riffs.cdr');
    });
  });
});
