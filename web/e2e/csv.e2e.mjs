import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';
import { openFile, useBrowser } from './harness.mjs';

const { withPage } = useBrowser({ before, after, assert });

const CORPUS = new URL('../../../shared/corpus/csv/', import.meta.url).pathname;
const asFile = (name, buffer) => ({ name, mimeType: '', buffer: Buffer.from(buffer) });

/** The table as shown: the header row (if any), then the body rows, row numbers left out. */
const table = (page) =>
  page.locator('table.xlsx-table').evaluate((t) => ({
    header: Array.from(t.querySelectorAll('.sheet-header th:not(.sheet-row-number)'), (c) => c.textContent),
    rows: Array.from(t.querySelectorAll('tbody tr'), (tr) => Array.from(tr.querySelectorAll('td'), (c) => c.textContent)),
  }));

describe('CSV and TSV as a table', () => {
  test('corpus files: quoting with line breaks, CR-only lines, Latin-1, semicolons, tabs', async () => {
    const cases = [
      ['spectrum_quotes_and_newlines.csv', ['a', 'b'], ['1', 'ha \n"ha" \nha'], '逗号'],
      ['csvkit_mac_newlines.csv', ['a', 'b', 'c'], ['1', '2', '3'], '逗号'],
      ['frictionless_table.tsv', ['id', 'name'], ['1', 'english'], '制表符'],
      ['frictionless_table-with-accents.csv', null, null, '分号'],
      ['csvkit_test_latin1.csv', ['a', 'b', 'c'], ['1', '2', '3'], '逗号'],
    ];
    await withPage(async ({ page }) => {
      for (const [name, header, firstRow, delimiter] of cases) {
        await openFile(page, `${CORPUS}${name}`);
        await page.getByTestId('csv-viewer').waitFor();
        assert.equal(await page.getByTestId('csv-delimiter').innerText(), `分隔符：${delimiter}`, name);
        const shown = await table(page);
        if (header) assert.deepEqual(shown.header, header, name);
        if (firstRow) assert.deepEqual(shown.rows[0].slice(0, firstRow.length), firstRow, name);
      }
    });
  });

  test('a GBK file reads as Chinese, and the encoding can be changed', async () => {
    const gbk = execFileSync('iconv', ['-f', 'UTF-8', '-t', 'GBK'], { input: '城市,人口\n杭州,1200\n'.repeat(50) });
    await withPage(async ({ page }) => {
      await openFile(page, asFile('gbk.csv', gbk));
      await page.getByTestId('csv-viewer').waitFor();
      assert.deepEqual((await table(page)).header, ['城市', '人口']);
      assert.match(await page.getByTestId('csv-encoding').innerText(), /GB18030/);
      await page.getByTestId('csv-encoding-select').selectOption('Big5');
      await page.waitForFunction(() => document.querySelector('[data-testid=csv-encoding]')?.textContent?.includes('Big5'));
      assert.notDeepEqual((await table(page)).header, ['城市', '人口']);
    });
  });

  test('the first 200 rows, then more on request; the plain text view', async () => {
    const body = 'n,square\n' + Array.from({ length: 500 }, (_, i) => `${i},${i * i}`).join('\n');
    await withPage(async ({ page }) => {
      await openFile(page, asFile('squares.csv', body));
      await page.getByTestId('csv-more').waitFor();
      assert.equal((await table(page)).rows.length, 199);
      await page.getByTestId('csv-more').getByRole('button').click();
      await page.waitForFunction(() => document.querySelectorAll('table.xlsx-table tbody tr').length === 500);
      await page.getByTestId('csv-plain-view').click();
      await page.locator('.code-block').waitFor();
      assert.match(await page.locator('.code-block').innerText(), /^n,square\n0,0\n/);
      await page.getByTestId('csv-table-view').click();
      await page.locator('table.xlsx-table').waitFor();
    });
  });
});
