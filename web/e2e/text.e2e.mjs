import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { pickFile, useBrowser } from './harness.mjs';

const { withPage } = useBrowser({ before, after, assert });

const file = (name, text) => ({ name, mimeType: 'text/plain', buffer: Buffer.from(text, 'utf8') });

describe('text viewer', () => {
  test('a 200,001-character file is cut, and the full load shows all of it', async () => {
    await withPage(async ({ page }) => {
      const text = 'a'.repeat(199_999) + 'Z' + 'b';
      await pickFile(page, file('long.txt', text));
      const notice = page.locator('[data-testid=text-truncated]');
      await notice.waitFor();
      assert.match(await notice.textContent(), /文件较大，已加载前 200,000 字符。完整加载可能卡顿。/);
      assert.equal((await page.locator('[data-testid=text-code]').textContent()).length, 200_000);
      await notice.getByRole('button', { name: '加载完整文件' }).click();
      await notice.waitFor({ state: 'detached' });
      const shown = await page.locator('[data-testid=text-code]').textContent();
      assert.equal(shown.length, 200_001);
      assert.ok(shown.endsWith('Zb'));
    });
  });

  test('a long unbroken token never freezes the page; highlighting gives way to plain text', async () => {
    await withPage(async ({ page }) => {
      await pickFile(page, file('blob.txt', 'a'.repeat(150_000)));
      await page.locator('[data-testid=text-code]').waitFor();
      // The interface thread answers at once while the highlighter struggles.
      const started = Date.now();
      await page.evaluate(() => 1);
      assert.ok(Date.now() - started < 2000, 'the page stays responsive');
      await page.getByText('超大文件，已关闭代码高亮以提高性能。').waitFor({ timeout: 60000 });
      assert.equal((await page.locator('[data-testid=text-code]').textContent()).length, 150_000);
    });
  });

  test('a byte-order mark is dropped and bad UTF-8 becomes replacement characters', async () => {
    await withPage(async ({ page }) => {
      const bytes = Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from('中文 ok '), Buffer.from([0xc4, 0xe3])]);
      await pickFile(page, { name: 'gbk.txt', mimeType: 'text/plain', buffer: bytes });
      const code = page.locator('[data-testid=text-code]');
      await code.waitFor();
      assert.equal(await code.textContent(), '中文 ok \ufffd\ufffd');
    });
  });

  test('Ctrl+wheel zooms the text one step per event, never the page', async () => {
    await withPage(async ({ page }) => {
      await pickFile(page, file('zoom.txt', 'zoom me\n'.repeat(50)));
      const content = page.locator('[data-testid=doc-scroll-content]');
      await content.waitFor();
      const zoomOf = () => content.evaluate((el) => getComputedStyle(el).getPropertyValue('--doc-zoom').trim());
      assert.equal(await zoomOf(), '1');
      await page.locator('[data-testid=doc-scroll]').hover();
      await page.keyboard.down('Control');
      await page.mouse.wheel(0, -100);
      await page.keyboard.up('Control');
      await page.waitForFunction(
        () => getComputedStyle(document.querySelector('[data-testid=doc-scroll-content]')).getPropertyValue('--doc-zoom').trim() !== '1',
      );
      assert.equal(await zoomOf(), '1.25');
      assert.equal(await page.evaluate(() => window.visualViewport?.scale ?? 1), 1);
    });
  });
});
