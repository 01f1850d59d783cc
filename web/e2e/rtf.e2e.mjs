import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { openFile, useBrowser } from './harness.mjs';

const { withPage } = useBrowser({ before, after, assert });

const rtf = (name, source) => ({ name, mimeType: '', buffer: Buffer.from(source, 'latin1') });
// A 1×1 PNG.
const PNG_HEX = '89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da6364f8cf500f00038601805a347d6b0000000049454e44ae426082';
const field = (target, text) => `{\\field{\\*\\fldinst HYPERLINK "${target}"}{\\fldrslt ${text}}}`;

const open = openFile;

describe('rtf viewer', () => {
  test('links, code page 936, embedded pictures and broken groups', async () => {
    await withPage(async ({ page }) => {
      const source =
        "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\\f0 \\'d6\\'d0\\'ce\\'c4\\'b2\\'e2\\'ca\\'d4\\par " +
        `${field('file:///C:/Windows/win.ini', 'local file')}\\par ${field('https://example.com/', 'web page')}\\par}`;
      await open(page, rtf('links.rtf', source));
      const root = page.getByTestId('rtf-preview');
      await root.getByText('web page').waitFor();
      assert.match(await root.textContent(), /中文测试/);
      const local = await root.getByText('local file').evaluate((el) => {
        const a = el.closest('a');
        return a ? a.getAttribute('href') : 'no anchor';
      });
      assert.ok(local === null || local === 'no anchor', `file link kept ${local}`);
      const web = root.getByText('web page').locator('xpath=ancestor-or-self::a');
      assert.equal(await web.getAttribute('href'), 'https://example.com/');
      assert.equal(await web.getAttribute('target'), '_blank');
      assert.equal(await web.getAttribute('rel'), 'noopener noreferrer');

      // An embedded picture is shown from inline data.
      await open(page, rtf('picture.rtf', `{\\rtf1\\ansi {\\pict\\pngblip\\picw1\\pich1\\picwgoal600\\pichgoal600 ${PNG_HEX}}\\par}`));
      const img = page.getByTestId('rtf-preview').locator('img').first();
      await img.waitFor();
      assert.match(await img.getAttribute('src'), /^data:image\/png;base64,/);
      assert.ok(await img.evaluate((el) => el.complete && el.naturalWidth > 0));

      // Unbalanced groups end in the failure text.
      await open(page, rtf('broken.rtf', '{\\rtf1\\ansi {\\b bold {\\i deeper\\par'));
      const alert = page.getByRole('alert');
      await alert.waitFor();
      assert.equal(await alert.textContent(), '无法解析此 RTF 文档（可能已损坏）。');
    });
  });

  test('a 7-byte document says it has nothing to show', async () => {
    await withPage(async ({ page }) => {
      await open(page, rtf('empty.rtf', '{\\rtf1}'));
      const empty = page.getByTestId('viewer-empty');
      await empty.waitFor();
      assert.equal(await empty.textContent(), '此 RTF 文档没有可显示的内容');
      assert.equal(await empty.getAttribute('role'), 'alert');
    });
  });
});
