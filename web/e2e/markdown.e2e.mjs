import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { openFile, useBrowser } from './harness.mjs';

const { withPage } = useBrowser({ before, after, assert });

const CORPUS = new URL('../../../shared/corpus/markdown/', import.meta.url).pathname;
const asFile = (name, text) => ({ name, mimeType: '', buffer: Buffer.from(text) });

const HOSTILE = [
  '# 标题',
  '<script>window.__ran = "script"</script>',
  '<img src="x.png" onerror="window.__ran = \'onerror\'">',
  '[点我](javascript:window.__ran=\'link\')',
  '![远程图片](https://example.com/remote.png)',
  '<img src="https://example.com/raw.png" alt="raw">',
  '',
  '```js',
  'const answer = 42;',
  '```',
  // Blank lines between: raw HTML on a line of its own runs on until one.
].join('\n\n');

describe('Markdown rendered', () => {
  test('a script, an onerror, a javascript: link and remote images: none runs, none is fetched', async () => {
    await withPage(async ({ page }) => {
      await openFile(page, asFile('hostile.md', HOSTILE));
      const body = page.locator('[data-testid=markdown-preview] .markdown-body');
      await body.locator('h1').waitFor();
      assert.equal(await body.locator('h1').innerText(), '标题');
      // Give an image load or handler every chance to happen.
      await page.waitForTimeout(500);
      assert.equal(await page.evaluate(() => window.__ran), undefined);
      assert.equal(await body.locator('img').count(), 0);
      assert.deepEqual(await body.locator('.md-image-alt').allInnerTexts(), ['[图片]', '远程图片', 'raw']);
      const link = body.getByText('点我');
      assert.equal(await link.getAttribute('href'), null);
      await link.click();
      assert.equal(await page.evaluate(() => window.__ran), undefined);
      assert.ok(await body.locator('pre code .hljs-keyword').count());
      // The source view shows the text itself.
      await page.getByTestId('markdown-toggle').click();
      await page.locator('.code-block').waitFor();
      assert.match(await page.locator('.code-block').innerText(), /<script>window.__ran/);
      await page.getByTestId('markdown-toggle').click();
      await body.locator('h1').waitFor();
    });
  });

  test('corpus documents: GFM tables and task lists', async () => {
    await withPage(async ({ page }) => {
      await openFile(page, `${CORPUS}marked_tasklist_blocks.md`);
      const body = page.locator('[data-testid=markdown-preview] .markdown-body');
      await body.locator('input[type=checkbox]').first().waitFor();
      await openFile(page, `${CORPUS}marked_USING_PRO.md`);
      await body.locator('pre code').first().waitFor();
      assert.ok((await body.locator('h2').count()) > 1);
    });
  });
});
