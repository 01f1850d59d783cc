import assert from 'node:assert/strict';
import { mkdtempSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pickFile, useBrowser } from './harness.mjs';

const TOO_LARGE = '文件过大：暂不支持超过 500MB 的文件。';
const UNSUPPORTED = '暂不支持该格式：暂不能预览这种文件。';

const { withPage, origin } = useBrowser({ before, after, assert });
const scratch = mkdtempSync(join(tmpdir(), 'velarix-e2e-'));

const textFile = (name, text) => ({ name, mimeType: 'text/plain', buffer: Buffer.from(text, 'utf8') });

describe('landing page', () => {
  test('serves the document under its security policy', async () => {
    const res = await fetch(origin() + '/');
    assert.equal(res.status, 200);
    const header = res.headers.get('content-security-policy');
    assert.ok(header?.includes("default-src 'self'"));
    // The header adds what a meta element cannot carry: no other page may frame the document.
    assert.ok(header.endsWith("; frame-ancestors 'none'"), header);
    const meta = header.slice(0, -"; frame-ancestors 'none'".length);
    const html = await res.text();
    assert.ok(html.includes(`content="${meta}"`), 'meta policy is the header without frame-ancestors');
  });

  test('shows title, drop zone and format chips', async () => {
    await withPage(async ({ page }) => {
      assert.equal(await page.title(), '晴川文阅 · Velarix');
      await page.getByText('拖入文件，或点击选择').waitFor();
      const chips = await page.locator('[aria-label=支持格式概览] li').allTextContents();
      assert.equal(chips.length, 14);
      assert.equal(chips[0], '图片 · PSD');
      assert.equal(await page.locator('.file-strip').count(), 0);
    });
  });
});

describe('opening files', () => {
  test('a source file opens highlighted in the text viewer, Escape returns home', async () => {
    await withPage(async ({ page }) => {
      await pickFile(page, textFile('hello.py', 'def greet(name):\n    return "hi " + name\n'));
      await page.locator('[data-testid=text-viewer] .hljs-keyword').first().waitFor();
      assert.equal(await page.locator('.file-strip-name').textContent(), 'hello.py');
      assert.equal(await page.locator('[data-testid=viewer-area]').getAttribute('data-bg'), 'light');
      await page.keyboard.press('Escape');
      await page.locator('[data-testid=drop-zone]').waitFor();
    });
  });

  test('Escape leaves full screen before it leaves the file', async () => {
    await withPage(async ({ page }) => {
      await pickFile(page, textFile('notes.txt', 'plain words'));
      await page.locator('[data-testid=text-viewer]').waitFor();
      await page.locator('.zoom-toolbar .immersive-toggle').click();
      await page.locator('.page.immersive').waitFor();
      assert.equal(await page.locator('.immersive-toggle').textContent(), '退出全屏');
      await page.keyboard.press('Escape');
      await page.locator('.page:not(.immersive) [data-testid=text-viewer]').waitFor();
      await page.keyboard.press('Escape');
      await page.locator('[data-testid=drop-zone]').waitFor();
    });
  });

  test('unknown and oversized files show their panels', async () => {
    await withPage(async ({ page }) => {
      await pickFile(page, { name: 'blob.bin', mimeType: 'application/octet-stream', buffer: Buffer.from([0, 1, 2, 255]) });
      await page.getByRole('alert').filter({ hasText: UNSUPPORTED }).waitFor();
      await page.getByText('返回选择另一个文件').click();
      await page.locator('[data-testid=drop-zone]').waitFor();

      // Sparse files: the size rule is decided before a byte is read.
      const edge = join(scratch, 'edge.txt');
      writeFileSync(edge, '');
      truncateSync(edge, 524_288_001);
      await pickFile(page, edge);
      await page.getByRole('alert').filter({ hasText: TOO_LARGE }).waitFor();
    });
  });

  test('a file of exactly 500 MB passes the size rule', async () => {
    await withPage(async ({ page }) => {
      const edge = join(scratch, 'exact.bin');
      writeFileSync(edge, '');
      truncateSync(edge, 524_288_000);
      await pickFile(page, edge);
      // All zero bytes with no known extension: refused for its kind, not its size.
      await page.getByRole('alert').filter({ hasText: UNSUPPORTED }).waitFor({ timeout: 60000 });
    });
  });

  test('a second file chosen while the first is read is the one shown', async () => {
    await withPage(async ({ page }) => {
      const big = join(scratch, 'big.log');
      writeFileSync(big, 'x'.repeat(64 * 1024 * 1024));
      await pickFile(page, big);
      await pickFile(page, textFile('second.txt', 'second file'));
      await page.locator('[data-testid=text-code]').filter({ hasText: 'second file' }).waitFor();
      await page.waitForTimeout(1500);
      assert.equal(await page.locator('.file-strip-name').textContent(), 'second.txt');
      assert.equal(await page.locator('[data-testid=text-code]').textContent(), 'second file');
    });
  });

  test('a narrow window fits wide content on open, and leaves a zoom the person chose', async () => {
    await withPage(
      async ({ page }) => {
        const zoom = () =>
          page.$eval('[data-testid=doc-scroll-content]', (el) => Number(getComputedStyle(el).getPropertyValue('--doc-zoom')));
        await pickFile(page, textFile('wide.txt', `${'long line of text '.repeat(40)}\n`.repeat(20)));
        await page.getByTestId('text-code').waitFor();
        await page.waitForFunction(
          () => Number(getComputedStyle(document.querySelector('[data-testid=doc-scroll-content]')).getPropertyValue('--doc-zoom')) < 1,
        );
        const fitted = await zoom();
        const fits = await page.$eval('[data-testid=doc-scroll]', (el) => el.scrollWidth <= el.clientWidth + 1);
        assert.ok(fits, `content fits the view at ${fitted}`);
        await page.getByTestId('doc-scroll').hover();
        await page.keyboard.down('Control');
        await page.mouse.wheel(0, -100);
        await page.keyboard.up('Control');
        await page.waitForFunction((f) => Number(getComputedStyle(document.querySelector('[data-testid=doc-scroll-content]')).getPropertyValue('--doc-zoom')) > f, fitted);
        const chosen = await zoom();
        await page.waitForTimeout(300);
        assert.equal(await zoom(), chosen);
      },
      { viewport: { width: 700, height: 700 } },
    );
  });

  test('choosing the same file twice opens it twice', async () => {
    await withPage(async ({ page }) => {
      const file = textFile('same.txt', 'again');
      await pickFile(page, file);
      await page.locator('[data-testid=text-code]').filter({ hasText: 'again' }).waitFor();
      await page.evaluate(() => {
        document.querySelector('[data-testid=text-code]')?.setAttribute('data-old', '1');
      });
      await pickFile(page, file);
      await page.locator('[data-testid=text-code]:not([data-old])').waitFor();
    });
  });

  test('a stray drop outside the zone does not navigate away', async () => {
    await withPage(async ({ page }) => {
      const before = page.url();
      await page.evaluate(() => {
        const dt = new DataTransfer();
        dt.items.add(new File(['x'], 'x.txt'));
        const target = document.querySelector('.format-chips');
        for (const type of ['dragover', 'drop']) {
          const ev = new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true });
          target?.dispatchEvent(ev);
          if (!ev.defaultPrevented) throw new Error(`${type} was not cancelled`);
        }
      });
      assert.equal(page.url(), before);
    });
  });
});
