import assert from 'node:assert/strict';
import { mkdtempSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { pickFile, useBrowser } from './harness.mjs';

const { withPage } = useBrowser({ before, after, assert });
const scratch = mkdtempSync(join(tmpdir(), 'velarix-eml-'));

const eml = (name, lines) => ({ name, mimeType: 'message/rfc822', buffer: Buffer.from(lines.join('\r\n'), 'utf8') });

const HOSTILE_HTML = [
  '<html><head><style>p.styled { color: rgb(1, 2, 3); }</style>',
  '<script>parent.postMessage("script-ran", "*"); document.title = "ran";</script></head>',
  '<body onload="parent.postMessage(\'onload-ran\', \'*\')">',
  '<p class="styled">Hello <b>HTML</b> part</p>',
  '<img src="http://tracker.example.invalid/pixel.png" alt="remote">',
  '<img src="x" onerror="parent.postMessage(\'onerror-ran\', \'*\')">',
  '<form action="http://forms.example.invalid/"><input name="q"></form>',
  '</body></html>',
].join('\n');

const alternative = eml('hostile.eml', [
  'From: "Alice Example" <alice@example.com>',
  'To: bob@example.com, "Carol" <carol@example.com>',
  'Subject: =?UTF-8?B?5rWL6K+V6YKu5Lu2?=',
  'Date: Tue, 1 Jul 2025 10:20:30 +0200',
  'MIME-Version: 1.0',
  'Content-Type: multipart/alternative; boundary="b1"',
  '',
  '--b1',
  'Content-Type: text/plain; charset=utf-8',
  '',
  'PLAIN PART must not be shown',
  '--b1',
  'Content-Type: text/html; charset=utf-8',
  '',
  HOSTILE_HTML,
  '--b1--',
  '',
]);

const plainWithAttachments = eml('plain.eml', [
  'From: dave@example.com',
  'To: erin@example.com',
  'Date: sometime last week',
  'MIME-Version: 1.0',
  'Content-Type: multipart/mixed; boundary="m1"',
  '',
  '--m1',
  'Content-Type: text/plain; charset=utf-8',
  '',
  'line one',
  'line two',
  '--m1',
  'Content-Type: application/octet-stream',
  'Content-Disposition: attachment',
  'Content-Transfer-Encoding: base64',
  '',
  Buffer.from('0123456789').toString('base64'),
  '--m1',
  'Content-Type: text/csv; name="data.csv"',
  'Content-Disposition: attachment; filename="data.csv"',
  '',
  'a,b',
  '1,2',
  '--m1--',
  '',
]);

async function headerValues(page) {
  return page.locator('.eml-headers dd').allTextContents();
}

describe('EML viewer', () => {
  test('an HTML body runs no script and loads nothing; the HTML part wins over the text part', async () => {
    await withPage(async ({ page, refused }) => {
      const requests = [];
      page.on('request', (req) => requests.push(req.url()));
      await page.evaluate(() => {
        window.__frameMessages = [];
        // Only what the message's frame sends: libraries warmed in the page post to themselves.
        window.addEventListener('message', (e) => {
          if (e.source !== window) window.__frameMessages.push(String(e.data));
        });
      });
      await pickFile(page, alternative);
      const frame = page.locator('[data-testid=eml-preview] iframe[data-testid=eml-body]');
      await frame.waitFor();
      assert.deepEqual(await page.locator('.eml-headers dt').allTextContents(), ['发件人', '收件人', '主题', '时间']);
      assert.deepEqual(await headerValues(page), [
        'alice@example.com',
        'bob@example.com, carol@example.com',
        '测试邮件',
        '2025-07-01T08:20:30.000Z',
      ]);
      assert.equal(await frame.getAttribute('sandbox'), '');
      assert.equal(await frame.getAttribute('title'), '邮件正文');
      const srcdoc = (await frame.getAttribute('srcdoc')) ?? '';
      assert.ok(
        srcdoc.startsWith(
          `<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data: blob:; style-src 'unsafe-inline'">`,
        ),
      );
      assert.equal(await page.locator('.eml-text').count(), 0, 'the text part is not shown');

      const body = page.frameLocator('[data-testid=eml-body]');
      await body.locator('p.styled').waitFor();
      assert.equal(await body.locator('p.styled').evaluate((el) => getComputedStyle(el).color), 'rgb(1, 2, 3)');
      await page.waitForTimeout(500);
      assert.deepEqual(await page.evaluate(() => window.__frameMessages), [], 'no script of the message ran');
      const sent = requests.filter((url) => !refused.includes(url));
      assert.ok(!sent.some((url) => url.includes('example.invalid')), 'nothing fetched');
    });
  });

  test('defaults, dates as written, plain text and the attachment list', async () => {
    await withPage(async ({ page }) => {
      await pickFile(page, plainWithAttachments);
      await page.locator('.eml-text').waitFor();
      assert.deepEqual(await headerValues(page), ['dave@example.com', 'erin@example.com', '（无主题）', 'sometime last week']);
      assert.equal(await page.locator('.eml-text').textContent(), 'line one\nline two');
      assert.equal(await page.locator('iframe').count(), 0);
      assert.deepEqual(await page.locator('.eml-attachments li').allTextContents(), [
        '（未命名） · application/octet-stream · 10 B',
        'data.csv · text/csv · 8 B',
      ]);
      assert.equal(await page.locator('.doc-scroll-stage .zoom-toolbar .zoom-fit').count(), 1);
    });
  });

  test('a message without a body says so; an oversized one is refused', async () => {
    await withPage(async ({ page }) => {
      await pickFile(page, eml('empty.eml', ['From: x@example.com', 'Subject: hi', '', '']));
      await page.getByText('（无正文）').waitFor();

      const big = join(scratch, 'big.eml');
      writeFileSync(big, '');
      truncateSync(big, 61 * 1024 * 1024);
      await pickFile(page, big);
      await page
        .getByRole('alert')
        .filter({ hasText: '该邮件文件超过安全预览上限（60 MB）。请先拆分，或在桌面应用中另存为更小的文件后再试。' })
        .waitFor();
    });
  });
});
