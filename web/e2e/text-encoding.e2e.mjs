import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { pickFile, useBrowser } from './harness.mjs';

const { withPage } = useBrowser({ before, after, assert });

const iconv = (text, encoding) => execFileSync('iconv', ['-f', 'UTF-8', '-t', encoding], { input: text });
const file = (name, buffer) => ({ name, mimeType: 'text/plain', buffer });

async function shown(page) {
  const code = page.locator('[data-testid=text-code]');
  await code.waitFor();
  return code.textContent();
}

describe('text encodings', () => {
  const cases = [
    ['gbk.txt', '会议纪要：一、项目进度；二、预算审核。\n请各部门于周五前提交材料。\n', 'GBK', 'GB18030'],
    ['big5.txt', '中華民國行政院關於推動數位轉型的說明文件。\n', 'BIG5', 'Big5'],
    ['sjis.txt', '東京都は新型感染症対策を発表した。\nこんにちは世界\n', 'SHIFT_JIS', 'Shift_JIS'],
    ['latin.txt', 'Le cœur a ses raisons que la raison ne connaît point.\nVoilà déjà l’été à Noël, garçon naïf.\n'.repeat(8), 'WINDOWS-1252', 'Windows-1252'],
    ['notepad.txt', '\ufeffWindows 记事本 "Unicode" 文件\r\n第二行\r\n', 'UTF-16LE', 'UTF-16LE'],
  ];
  for (const [name, text, iconvName, encoding] of cases) {
    test(`${iconvName} shows its characters and names ${encoding}`, async () => {
      await withPage(async ({ page }) => {
        await pickFile(page, file(name, iconv(text, iconvName)));
        assert.equal(await shown(page), text.replace(/^\ufeff/, ''));
        assert.match(await page.locator('[data-testid=text-encoding]').textContent(), new RegExp(`编码：${encoding}（`));
        assert.equal(await page.locator('[data-testid=text-encoding-select]').inputValue(), encoding);
      });
    });
  }

  test('choosing another encoding re-reads the text; a new file starts from detection again', async () => {
    await withPage(async ({ page }) => {
      // Short EUC-KR text that the detector could take for something else: the person corrects it.
      const text = '안녕하세요 세계, 한국어 문서입니다.\n';
      const bytes = iconv(text, 'EUC-KR');
      await pickFile(page, file('korean.txt', bytes));
      await shown(page);
      const select = page.locator('[data-testid=text-encoding-select]');
      await select.selectOption('GB18030');
      await page.locator('[data-testid=text-encoding]').filter({ hasText: '编码：GB18030（手动选择）' }).waitFor();
      assert.notEqual(await shown(page), text);
      await select.selectOption('EUC-KR');
      await page.locator('[data-testid=text-encoding]').filter({ hasText: '编码：EUC-KR（手动选择）' }).waitFor();
      assert.equal(await shown(page), text);

      await pickFile(page, file('again.txt', iconv('纯文本', 'UTF-8')));
      await page.locator('[data-testid=text-encoding]').filter({ hasText: '编码：UTF-8（自动检测）' }).waitFor();
      assert.equal(await shown(page), '纯文本');
    });
  });

  test('the 200,000-character rule and the full load hold in GB18030', async () => {
    await withPage(async ({ page }) => {
      const text = '汉'.repeat(199_999) + '尾' + '末';
      await pickFile(page, file('long-gbk.txt', iconv(text, 'GB18030')));
      const notice = page.locator('[data-testid=text-truncated]');
      await notice.waitFor();
      assert.equal(await shown(page), text.slice(0, 200_000));
      await notice.getByRole('button', { name: '加载完整文件' }).click();
      await notice.waitFor({ state: 'detached' });
      const all = await shown(page);
      assert.equal(all, text);
    });
  });
});
