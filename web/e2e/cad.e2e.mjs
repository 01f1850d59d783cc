import assert from 'node:assert/strict';
import { mkdtempSync, readdirSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { paintedPixels, waitForPaint } from './canvasPixels.mjs';
import { pickFile, useBrowser } from './harness.mjs';

const { withPage } = useBrowser({ before, after, assert });
const scratch = mkdtempSync(join(tmpdir(), 'velarix-cad-'));
const corpus = fileURLToPath(new URL('../../../shared/corpus/', import.meta.url));
const DARK = [0x15, 0x16, 0x1c];
const FAILED = '无法解析此 CAD 文件（图纸可能含外部参照、加密或当前设备不支持 WebGL 渲染）。';
// What the DWG converter (dwgdxf 2.0.1) cannot give: releases before R13 it refuses, and a
// drawing holding only a HELIX comes out empty.
const CONVERTER_REFUSES = new Set(['r11_entities-2d.dwg', 'r2.6_dim.dwg']);
const COMES_OUT_EMPTY = new Set(['2018_Helix.dwg']);

async function open(page, file) {
  await pickFile(page, file);
  const name = typeof file === 'string' ? file.split('/').pop() : file.name;
  await page.getByTestId('file-strip').getByText(name, { exact: true }).waitFor();
}

const canvas = (page) => page.getByTestId('cad-canvas');

async function waitReady(page, timeout = 60000) {
  await page.locator('[data-testid=cad-canvas] canvas').waitFor({ timeout });
  await page.waitForFunction(() => !document.querySelector('.cad-viewer .viewer-loading, .cad-text-loading'), null, { timeout });
}

const dxf = (name, parts) => ({ name, mimeType: '', buffer: Buffer.concat(parts.map((p) => (typeof p === 'string' ? Buffer.from(p, 'latin1') : p))) });
const lines = (...values) => values.join('\n') + '\n';

/** A frame of four lines and, inside it, one large text in GBK (the code page is named in the header). */
function chineseDrawing() {
  const frame = [
    [0, 0, 200, 0],
    [200, 0, 200, 100],
    [200, 100, 0, 100],
    [0, 100, 0, 0],
  ]
    .map(([x0, y0, x1, y1]) => lines('0', 'LINE', '8', '0', '10', x0, '20', y0, '30', '0', '11', x1, '21', y1, '31', '0'))
    .join('');
  return dxf('中文图纸.dxf', [
    lines('0', 'SECTION', '2', 'HEADER', '9', '$DWGCODEPAGE', '3', 'ANSI_936', '0', 'ENDSEC'),
    lines('0', 'SECTION', '2', 'ENTITIES'),
    frame,
    lines('0', 'TEXT', '8', '0', '10', '20', '20', '35', '30', '0', '40', '30', '1'),
    // 图纸说明
    Buffer.from([0xcd, 0xbc, 0xd6, 0xbd, 0xcb, 0xb5, 0xc3, 0xf7, 0x0a]),
    lines('0', 'ENDSEC', '0', 'EOF'),
  ]);
}

/**
 * Starts a 50 ms timer in the page that records the longest gap between its ticks: how long
 * the page could not answer a person, until the drawing's canvas appeared (the reading,
 * parsing and building) and over the whole run (drawing included). The reader stops it.
 */
async function watchResponsiveness(page) {
  await page.evaluate(() => {
    const probe = { last: performance.now(), longest: 0, beforeCanvas: null };
    probe.id = setInterval(() => {
      const now = performance.now();
      if (probe.beforeCanvas === null && document.querySelector('[data-testid=cad-canvas] canvas')) probe.beforeCanvas = probe.longest;
      probe.longest = Math.max(probe.longest, now - probe.last);
      probe.last = now;
    }, 50);
    window.__responsiveness = probe;
  });
  return () =>
    page.evaluate(() => {
      const probe = window.__responsiveness;
      clearInterval(probe.id);
      const overall = Math.max(probe.longest, performance.now() - probe.last);
      return { beforeCanvas: Math.round(probe.beforeCanvas ?? overall), overall: Math.round(overall) };
    });
}

/** A drawing of `count` short lines on a 1000-wide grid, written straight to a file. */
function manyLines(path, count) {
  const chunks = [lines('0', 'SECTION', '2', 'ENTITIES')];
  for (let i = 0; i < count; i++) {
    const x = i % 1000;
    const y = Math.floor(i / 1000);
    chunks.push(`0\nLINE\n8\n0\n10\n${x}\n20\n${y}\n11\n${x + 0.8}\n21\n${y + 0.5}\n`);
  }
  chunks.push(lines('0', 'ENDSEC', '0', 'EOF'));
  writeFileSync(path, chunks.join(''));
}

/** The same pairs as a binary DXF (two-byte group codes): strings end in NUL, numbers are little-endian. */
function binaryDxf(name, pairs) {
  const parts = [Buffer.from('AutoCAD Binary DXF\r\n\x1a\x00', 'latin1')];
  for (const [code, value] of pairs) {
    const c = Buffer.alloc(2);
    c.writeInt16LE(code);
    parts.push(c);
    if (typeof value === 'string') parts.push(Buffer.from(value + '\0', 'latin1'));
    else if (code >= 60 && code <= 79) {
      const v = Buffer.alloc(2);
      v.writeInt16LE(value);
      parts.push(v);
    } else {
      const v = Buffer.alloc(8);
      v.writeDoubleLE(value);
      parts.push(v);
    }
  }
  return { name, mimeType: '', buffer: Buffer.concat(parts) };
}

/** A 200 × 100 frame of lines in the default colour (7), the drawing's only content. */
const FRAME = [
  [0, 0, 200, 0],
  [200, 0, 200, 100],
  [200, 100, 0, 100],
  [0, 100, 0, 0],
  [0, 0, 200, 100],
];
const framePairs = () => FRAME.flatMap(([x0, y0, x1, y1]) => [[0, 'LINE'], [8, '0'], [10, x0], [20, y0], [30, 0], [11, x1], [21, y1], [31, 0]]);
const asText = (pairs, { pad = '', eol = '\n' } = {}) => pairs.map(([c, v]) => `${pad}${c}${eol}${v}${eol}`).join('');
const WHITE = [0xff, 0xff, 0xff];

describe('cad viewer', () => {
  test('every corpus drawing (DWG and DXF) paints', async () => {
    await withPage(async ({ page }) => {
      for (const dir of ['dwg', 'dxf']) {
        for (const name of readdirSync(join(corpus, dir)).sort()) {
          await open(page, join(corpus, dir, name));
          if (CONVERTER_REFUSES.has(name)) {
            await page.getByRole('alert').filter({ hasText: FAILED }).waitFor({ timeout: 60000 });
            continue;
          }
          await waitReady(page);
          if (COMES_OUT_EMPTY.has(name)) {
            assert.ok((await paintedPixels(page, canvas(page), DARK)) < 10, `${name} is empty`);
            continue;
          }
          assert.equal(await page.getByRole('alert').count(), 0, `${name} shows no failure`);
          // arc1.dxf is one short arc, under a drawing unit long: Fit stops at 0.02 units per pixel.
          const minimum = name === 'arc1.dxf' ? 10 : 30;
          const painted = await waitForPaint(page, canvas(page), DARK, { minimum, timeout: 10000 });
          assert.ok(painted >= minimum, `${name}: ${painted} painted pixels`);
        }
      }
    });
  });

  test('Chinese text appears with the second pass; Fit, wheel and drag move the view', async () => {
    await withPage(async ({ page }) => {
      let release;
      const held = new Promise((resolve) => (release = resolve));
      await page.route('**/fonts/velarix-sans-sc-gbk.otf', async (route) => {
        await held;
        await route.continue();
      });
      await open(page, chineseDrawing());
      await page.locator('.cad-text-loading').filter({ hasText: '几何已就绪，文字加载中…' }).waitFor();
      await waitForPaint(page, canvas(page), DARK, { minimum: 30 });
      const box = await canvas(page).boundingBox();
      // The text sits in the middle of the frame.
      const clip = { x: Math.round(box.width * 0.2), y: Math.round(box.height * 0.35), width: Math.round(box.width * 0.6), height: Math.round(box.height * 0.3) };
      const before = await paintedPixels(page, canvas(page), DARK, { clip });
      release();
      await waitReady(page);
      const afterText = await paintedPixels(page, canvas(page), DARK, { clip });
      assert.ok(afterText > before + 500, `text area: ${before} painted pixels before the font, ${afterText} after`);

      // Zoom out with the wheel: less is painted; Fit brings the drawing back.
      const all = await paintedPixels(page, canvas(page), DARK);
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      for (let i = 0; i < 8; i++) await page.mouse.wheel(0, 120);
      await page.waitForTimeout(200);
      const zoomedOut = await paintedPixels(page, canvas(page), DARK);
      assert.ok(zoomedOut < all / 2, `zoomed out: ${zoomedOut} of ${all}`);
      // Drag the drawing out of sight, then Fit.
      await page.mouse.move(box.x + 10, box.y + 10);
      await page.mouse.down();
      await page.mouse.move(box.x + 10, box.y + box.height - 10, { steps: 4 });
      await page.mouse.up();
      await page.locator('.zoom-fit').click();
      const fitted = await paintedPixels(page, canvas(page), DARK);
      assert.ok(Math.abs(fitted - all) < all * 0.05, `after Fit ${fitted}, at load ${all}`);
    });
  });

  test('a DXF is known by its pairs of code and value lines, text or binary, whatever comes first', async () => {
    await withPage(async ({ page }) => {
      const section = [[0, 'SECTION'], [2, 'ENTITIES'], ...framePairs(), [0, 'ENDSEC'], [0, 'EOF']];
      const comment = [[999, 'written by a converter that signs its files with a long comment line']];
      const cases = [
        dxf('comment-first.dxf', [asText([...comment, ...section])]),
        dxf('padded-crlf.dxf', [asText([...comment, ...section], { pad: '  ', eol: '\r\n' })]),
        // a library of blocks: a BLOCKS section first, no HEADER, nothing in model space
        dxf('blocks.dxf', [
          asText([[0, 'SECTION'], [2, 'BLOCKS'], [0, 'BLOCK'], [8, '0'], [2, '*Model_Space'], [70, 0], [10, 0], [20, 0], [30, 0], [0, 'ENDBLK']]),
          asText([[0, 'BLOCK'], [8, '0'], [2, 'FRAME'], [70, 0], [10, 0], [20, 0], [30, 0], ...framePairs(), [0, 'ENDBLK'], [0, 'ENDSEC'], [0, 'EOF']]),
        ]),
        binaryDxf('binary.dxf', section),
      ];
      for (const file of cases) {
        await open(page, file);
        await waitReady(page);
        assert.equal(await page.getByRole('alert').count(), 0, `${file.name} shows no failure`);
        const painted = await waitForPaint(page, canvas(page), DARK, { minimum: 300, timeout: 10000 });
        assert.ok(painted >= 300, `${file.name}: ${painted} painted pixels`);
      }
    });
  });

  test('the default colour follows the backdrop: white on dark, black on light, and back', async () => {
    await withPage(async ({ page }) => {
      await open(page, dxf('frame.dxf', [asText([[0, 'SECTION'], [2, 'ENTITIES'], ...framePairs(), [0, 'ENDSEC'], [0, 'EOF']])]));
      await waitReady(page);
      const onDark = await waitForPaint(page, canvas(page), DARK, { minimum: 300 });
      await page.locator('.bg-toggle').click();
      await page.waitForTimeout(300);
      // On white paper the lines are dark, not a light grey: far from white in every channel.
      const dark = await paintedPixels(page, canvas(page), WHITE, { tolerance: 128 });
      assert.ok(dark >= onDark * 0.3, `on light: ${dark} dark pixels (on dark: ${onDark} painted)`);
      await page.locator('.bg-toggle').click();
      const back = await waitForPaint(page, canvas(page), DARK, { minimum: 300, timeout: 10000 });
      assert.ok(Math.abs(back - onDark) < onDark * 0.1, `back on dark: ${back}, at first ${onDark}`);
    });
  });

  test('bad input ends in the message or a partial drawing, and the next file opens', async () => {
    await withPage(async ({ page }) => {
      const big = join(scratch, 'big.dxf');
      writeFileSync(big, '');
      truncateSync(big, 61 * 1024 * 1024);
      await pickFile(page, big);
      await page
        .getByRole('alert')
        .filter({ hasText: '该图纸超过安全预览上限（60 MB）。请先拆分，或在桌面应用中另存为更小的文件后再试。' })
        .waitFor();

      // A DWG signature over noise: the converter rejects it.
      const noise = Buffer.alloc(4096);
      for (let i = 0; i < noise.length; i++) noise[i] = (i * 7919 + 13) & 0xff;
      noise.write('AC1032', 0, 'latin1');
      await open(page, { name: 'broken.dwg', mimeType: '', buffer: noise });
      await page.getByRole('alert').filter({ hasText: FAILED }).waitFor({ timeout: 60000 });

      // A block that inserts itself, inserted once beside a line.
      const selfInsert = dxf('self.dxf', [
        lines('0', 'SECTION', '2', 'BLOCKS', '0', 'BLOCK', '8', '0', '2', 'LOOP', '70', '0', '10', '0', '20', '0', '30', '0'),
        lines('0', 'LINE', '8', '0', '10', '0', '20', '0', '30', '0', '11', '5', '21', '5', '31', '0'),
        lines('0', 'INSERT', '8', '0', '2', 'LOOP', '10', '1', '20', '1', '30', '0'),
        lines('0', 'ENDBLK', '0', 'ENDSEC'),
        lines('0', 'SECTION', '2', 'ENTITIES'),
        lines('0', 'LINE', '8', '0', '10', '0', '20', '0', '30', '0', '11', '100', '21', '50', '31', '0'),
        lines('0', 'INSERT', '8', '0', '2', 'LOOP', '10', '10', '20', '10', '30', '0'),
        lines('0', 'ENDSEC', '0', 'EOF'),
      ]);
      await open(page, selfInsert);
      await waitReady(page);
      await waitForPaint(page, canvas(page), DARK, { minimum: 30 });

      await open(page, join(corpus, 'dxf', 'arc1.dxf'));
      await waitReady(page);
      await waitForPaint(page, canvas(page), DARK, { minimum: 10 });
    });
  });

  test('a million entities: drawn or refused within the time budget, and the page keeps answering', async () => {
    await withPage(async ({ page }) => {
      const file = join(scratch, 'million.dxf');
      manyLines(file, 1_000_000);
      const longestGap = await watchResponsiveness(page);
      const started = Date.now();
      await pickFile(page, file);
      // Either the drawing (geometry, then texts) or the failure sentence; never a loading line for ever.
      await page.waitForFunction(
        () =>
          !!document.querySelector('.viewer-area [role=alert]') ||
          (!!document.querySelector('[data-testid=cad-canvas] canvas') && !document.querySelector('.cad-viewer .viewer-loading, .cad-text-loading')),
        null,
        { timeout: 240000, polling: 500 },
      );
      const seconds = (Date.now() - started) / 1000;
      const gap = await longestGap();
      const alert = await page.locator('.viewer-area [role=alert]').textContent().catch(() => null);
      console.log(
        `# million entities: ${alert ? 'refused' : 'drawn'} after ${seconds.toFixed(1)} s; longest unanswered stretch ` +
          `${gap.beforeCanvas} ms while reading and building, ${gap.overall} ms overall (drawing a million lines in software GL)`,
      );
      if (alert) assert.equal(alert, FAILED);
      else await waitForPaint(page, canvas(page), DARK, { minimum: 1000 });
      // Parsing and building happen off this thread; only handing the buffers to WebGL and drawing are here.
      assert.ok(gap.beforeCanvas < 2000, `the page did not answer for ${gap.beforeCanvas} ms before the drawing appeared`);
      assert.ok(gap.overall < 20000, `the page did not answer for ${gap.overall} ms`);

      await open(page, join(corpus, 'dxf', 'arc1.dxf'));
      await waitReady(page);
      await waitForPaint(page, canvas(page), DARK, { minimum: 10 });
    });
  });
});
