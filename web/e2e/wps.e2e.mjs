// WPS Office's own file names: the binary Office formats (compound files) and
// their OOXML variants, each opened in the viewer of its content.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import * as XLSX from '@e965/xlsx';
import ExcelJS from 'exceljs';
import { makeDocx, para, sectPr } from '../viewers/docx/fixtures/makeDocx.mjs';
import { makePptx } from '../viewers/slides/fixtures/makePptx.mjs';
import { openFile, useBrowser } from './harness.mjs';

const { withPage } = useBrowser({ before, after, assert });

const fixture = (path) => readFileSync(new URL(`./fixtures/${path}`, import.meta.url));
const asFile = (name, buffer) => ({ name, mimeType: '', buffer: Buffer.from(buffer) });

function biff8() {
  const wb = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([['表格', 'WPS']]), 'S');
  return XLSX.write(wb, { bookType: 'biff8', type: 'buffer' });
}

async function xlsx() {
  const wb = new ExcelJS.Workbook();
  wb.addWorksheet('S').addRow(['表格', 'OOXML']);
  return wb.xlsx.writeBuffer();
}

// Success marks of the viewers (those the acceptance harness reads).
const SHOWN = {
  doc: '[data-testid=doc-preview] .msdoc-root',
  docx: '[data-testid=docx-preview] section.docx',
  xls: 'table.xlsx-table',
  ppt: '.ppt-slide',
  pptx: 'canvas.pptx-canvas',
};

describe('WPS Office file names', () => {
  const cases = [
    ['文字.wps', () => fixture('doc/structure.doc'), 'doc'],
    ['模板.wpt', () => fixture('doc/structure.doc'), 'doc'],
    ['表格.et', biff8, 'xls'],
    ['模板.ett', biff8, 'xls'],
    ['演示.dps', () => fixture('ppt/links.ppt'), 'ppt'],
    ['模板.dpt', () => fixture('ppt/links.ppt'), 'ppt'],
    ['新版文字.wps', () => makeDocx({ body: para('OOXML 文字') + sectPr() }), 'docx'],
    ['新版表格.et', xlsx, 'xls'],
    ['新版演示.dps', () => makePptx({ slides: 1 }), 'pptx'],
  ];
  test('each opens in the viewer of its content', async () => {
    await withPage(async ({ page }) => {
      for (const [name, make, viewer] of cases) {
        await openFile(page, asFile(name, await make()));
        await page.locator(SHOWN[viewer]).first().waitFor({ state: 'attached' });
        assert.equal(await page.locator('[data-bg] [role=alert]').count(), 0, name);
      }
    });
  });
});
