import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, truncateSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import * as XLSX from '@e965/xlsx';
import ExcelJS from 'exceljs';
import JSZip from 'jszip';
import { pickFile, useBrowser } from './harness.mjs';

const PARSE_FAILED = '无法解析此表格文件（可能已损坏或加密）。';
const { withPage } = useBrowser({ before, after, assert });
const scratch = mkdtempSync(join(tmpdir(), 'velarix-sheets-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

async function xlsx(name, build) {
  const wb = new ExcelJS.Workbook();
  build(wb);
  return { name, mimeType: 'application/octet-stream', buffer: Buffer.from(await wb.xlsx.writeBuffer()) };
}

function legacy(name, bookType, sheets) {
  const wb = XLSX.utils.book_new();
  for (const [sheetName, ws] of sheets) XLSX.utils.book_append_sheet(wb, ws, sheetName);
  return { name, mimeType: 'application/octet-stream', buffer: XLSX.write(wb, { bookType, type: 'buffer' }) };
}

async function tableRows(page) {
  await page.locator('.xlsx-table').waitFor();
  return page.locator('.xlsx-table tr').evaluateAll((trs) => trs.map((tr) => Array.from(tr.cells, (td) => td.textContent)));
}

const zoomOf = (page) =>
  page.locator('[data-testid=doc-scroll-content]').evaluate((el) => getComputedStyle(el).getPropertyValue('--doc-zoom').trim());

describe('XLSX viewer', () => {
  test('rows 150-400 show 150-200; gaps keep their columns; hidden sheets get tabs; markup stays text', async () => {
    const file = await xlsx('book.xlsx', (wb) => {
      const long = wb.addWorksheet('long');
      for (let r = 150; r <= 400; r++) long.getCell(r, 1).value = `r${r}`;
      const gaps = wb.addWorksheet('gaps', { state: 'hidden' });
      gaps.getCell('A1').value = 1;
      gaps.getCell('C5').value = 0.25;
      gaps.getCell('C5').numFmt = '0%';
      gaps.getCell('A9').value = '<b>bold</b>';
      wb.addWorksheet('<i>名 & "x"').getCell('B1').value = 'x';
    });
    await withPage(async ({ page }) => {
      await pickFile(page, file);
      const rows = await tableRows(page);
      assert.equal(rows.length, 51);
      assert.deepEqual([rows[0], rows[50]], [['r150'], ['r200']]);
      assert.equal(await page.locator('.viewer-meta').textContent(), '工作表 3 个 · 每表预览前 200 行 · 只读');
      const tabs = page.getByRole('tablist', { name: '工作表' }).getByRole('tab');
      assert.deepEqual(await tabs.allTextContents(), ['long', 'gaps', '<i>名 & "x"']);
      await tabs.nth(1).click();
      await page.locator('.data-tabs button.active', { hasText: 'gaps' }).waitFor();
      assert.deepEqual(await tableRows(page), [['1'], ['', '', '0.25'], ['<b>bold</b>']]);
      assert.equal(await page.locator('.xlsx-table b, .data-tabs i').count(), 0);
    });
  });

  test('the workbook is read in a worker of its own, ended once the rows are shown', async () => {
    const file = await xlsx('worker.xlsx', (wb) => (wb.addWorksheet('S').getCell('A1').value = 'w'));
    await withPage(async ({ page }) => {
      const workers = [];
      page.on('worker', (worker) => {
        if (/workbook\.worker/.test(worker.url())) workers.push(new Promise((resolve) => worker.on('close', resolve)));
      });
      await pickFile(page, file);
      assert.deepEqual(await tableRows(page), [['w']]);
      assert.equal(workers.length, 1);
      await workers[0];
    });
  });

  test('a megabyte string in every cell is shown cut, each cut text marked', async () => {
    const huge = 'ab'.repeat(500_000);
    const file = await xlsx('strings.xlsx', (wb) => {
      const ws = wb.addWorksheet('S');
      for (let r = 1; r <= 300; r++) for (let c = 1; c <= 3; c++) ws.getCell(r, c).value = huge;
    });
    await withPage(async ({ page }) => {
      await pickFile(page, file);
      await page.locator('.xlsx-table').waitFor();
      const cells = await page.locator('.xlsx-table td').evaluateAll((tds) => tds.map((td) => td.textContent));
      assert.equal(cells.length, 600);
      assert.ok(cells.reduce((n, t) => n + t.length, 0) <= 2_000_000);
      assert.ok(cells.every((t) => t.length > 1000 && t.endsWith('…') && huge.startsWith(t.slice(0, -1))));
    });
  });

  test('a ZIP with xl/ entries that is no workbook fails plainly', async () => {
    const zip = new JSZip();
    zip.file('xl/workbook.xml', '<workbook');
    zip.file('[Content_Types].xml', 'not xml at all');
    const buffer = await zip.generateAsync({ type: 'nodebuffer' });
    await withPage(async ({ page }) => {
      await pickFile(page, { name: 'broken.xlsx', mimeType: 'application/octet-stream', buffer });
      await page.getByRole('alert').filter({ hasText: PARSE_FAILED }).waitFor();
    });
  });
});

describe('legacy spreadsheet viewer', () => {
  test('formatted texts: 25% and a merged range in its top-left cell', async () => {
    const ws = XLSX.utils.aoa_to_sheet([
      ['share', 0.25],
      ['merged', null, null],
    ]);
    ws['B1'].z = '0%';
    ws['!merges'] = [XLSX.utils.decode_range('A2:C2')];
    await withPage(async ({ page }) => {
      await pickFile(page, legacy('old.xls', 'biff8', [['S', ws]]));
      assert.deepEqual(await tableRows(page), [
        ['share', '25%', ''],
        ['merged', '', ''],
      ]);
      assert.equal(await page.locator('.data-tabs').count(), 0);
    });
  });

  test('an Excel 4.0 worksheet and tab-separated text saved as .xls open in the table', async () => {
    const ws = XLSX.utils.aoa_to_sheet([
      ['Q1', 1.5],
      ['Q2', 3],
    ]);
    await withPage(async ({ page }) => {
      await pickFile(page, legacy('excel4.xls', 'biff4', [['S', ws]]));
      assert.deepEqual(await tableRows(page), [
        ['Q1', '1.5'],
        ['Q2', '3'],
      ]);
      await pickFile(page, { name: 'export.xls', mimeType: 'application/vnd.ms-excel', buffer: Buffer.from('名称\t数量\n苹果\t3\n') });
      await page.locator('.file-strip-name', { hasText: 'export.xls' }).waitFor();
      assert.deepEqual(await tableRows(page), [
        ['名称', '数量'],
        ['苹果', '3'],
      ]);
    });
  });

  test('a 31 MB .xls is refused with the ceiling message', async () => {
    const path = join(scratch, 'huge.xls');
    writeFileSync(path, Buffer.from([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]));
    truncateSync(path, 31 * 1024 * 1024);
    await withPage(async ({ page }) => {
      await pickFile(page, path);
      await page
        .getByRole('alert')
        .filter({ hasText: '该表格超过安全预览上限（30 MB）。请先拆分，或在桌面应用中另存为更小的文件后再试。' })
        .waitFor();
    });
  });

  test('an ODS over the entry limit shows the pre-scan message', async () => {
    const zip = new JSZip();
    zip.file('mimetype', 'application/vnd.oasis.opendocument.spreadsheet', { compression: 'STORE' });
    for (let i = 0; i < 10000; i++) zip.file(`p/${i}`, '');
    const buffer = await zip.generateAsync({ type: 'nodebuffer' });
    await withPage(async ({ page }) => {
      await pickFile(page, { name: 'many.ods', mimeType: 'application/octet-stream', buffer });
      await page.getByRole('alert').filter({ hasText: /^该表格内含 \d+ 个条目，超过安全上限（10000）$/ }).waitFor();
    });
  });

  test('a password-protected .xlsx (compound file) fails plainly', async () => {
    const cfb = XLSX.CFB.utils.cfb_new();
    XLSX.CFB.utils.cfb_add(cfb, '/EncryptionInfo', Buffer.from([4, 0, 4, 0, 0x40, 0, 0, 0, ...new Array(200).fill(0)]));
    XLSX.CFB.utils.cfb_add(cfb, '/EncryptedPackage', Buffer.alloc(600));
    await withPage(async ({ page }) => {
      await pickFile(page, { name: 'locked.xlsx', mimeType: 'application/octet-stream', buffer: XLSX.CFB.write(cfb, { type: 'buffer' }) });
      await page.getByRole('alert').filter({ hasText: PARSE_FAILED }).waitFor();
    });
  });
});

describe('sheet table zoom', () => {
  test('switching tabs keeps the zoom; a new file starts at 1', async () => {
    const sheets = [
      ['A', XLSX.utils.aoa_to_sheet([['a']])],
      ['B', XLSX.utils.aoa_to_sheet([['b']])],
    ];
    await withPage(async ({ page }) => {
      await pickFile(page, legacy('two.xlsb', 'xlsb', sheets));
      await page.locator('.xlsx-table').waitFor();
      assert.equal(await zoomOf(page), '1');
      await page.locator('[data-testid=doc-scroll]').hover();
      await page.keyboard.down('Control');
      await page.mouse.wheel(0, -100);
      await page.keyboard.up('Control');
      await page.waitForFunction(
        () => getComputedStyle(document.querySelector('[data-testid=doc-scroll-content]')).getPropertyValue('--doc-zoom').trim() === '1.25',
      );
      await page.getByRole('tab', { name: 'B' }).click();
      assert.deepEqual(await tableRows(page), [['b']]);
      assert.equal(await zoomOf(page), '1.25');
      await pickFile(page, legacy('other.ods', 'ods', sheets));
      await page.locator('.file-strip-name', { hasText: 'other.ods' }).waitFor();
      assert.deepEqual(await tableRows(page), [['a']]);
      assert.equal(await zoomOf(page), '1');
    });
  });
});
