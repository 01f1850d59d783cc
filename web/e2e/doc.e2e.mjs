import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { openFile, useBrowser } from './harness.mjs';

const { withPage } = useBrowser({ before, after, assert });

const CORPUS = '/work/shared/corpus';
const SAMPLE = `${CORPUS}/doc/testWORD.doc`;
const PICTURES = `${CORPUS}/doc/testWORD_3imgs.doc`;
// Written by converter/tools/docfixtures: tracked changes, a page break, links, a packaged file.
const STRUCTURE = new URL('./fixtures/doc/structure.doc', import.meta.url).pathname;
const fixture = (name) => new URL(`./fixtures/doc/${name}`, import.meta.url).pathname;
const FAILED = '无法解析此 Word 文档（可能已损坏或加密）。';
const SECTOR = 512;

const asFile = (name, buffer) => ({ name, mimeType: '', buffer });

/** The sample with the FIB's "encrypted" flag set (the FIB opens the WordDocument stream's first sector). */
function encryptedSample() {
  const bytes = Buffer.from(readFileSync(SAMPLE));
  for (let at = SECTOR; at + SECTOR <= bytes.length; at += SECTOR) {
    if (bytes.readUInt16LE(at) === 0xa5ec) {
      bytes[at + 0x0b] |= 0x01;
      return bytes;
    }
  }
  throw new Error('no FIB found in the sample');
}

const open = openFile;

describe('doc viewer', () => {
  test('a Word 97-2003 document shows its text and tables on one sheet', async () => {
    await withPage(async ({ page }) => {
      const wasm = page.waitForResponse((r) => r.url().endsWith('/wasm/msdoc.wasm'));
      await open(page, SAMPLE);
      const preview = page.getByTestId('doc-preview');
      await preview.getByText('Sample Word Document Title').waitFor();
      assert.equal((await wasm).headers()['content-type'], 'application/wasm');
      assert.match(await preview.textContent(), /This is a sample Microsoft Word Document\./);
      const table = preview.locator('table.msdoc-table').first();
      await table.getByText('This is a table').waitFor();
      assert.ok((await table.locator('td.msdoc-cell').count()) >= 2);

      const shape = await preview.evaluate((el) => {
        const children = Array.from(el.children).map((c) => `${c.localName}.${c.className}`);
        const style = el.querySelector(':scope > style');
        const sheet = el.querySelector(':scope > .msdoc-root');
        const cs = getComputedStyle(sheet);
        return {
          children,
          marked: style?.getAttribute('data-msdoc'),
          nestedRoots: sheet.querySelectorAll('.msdoc-root').length,
          width: sheet.getBoundingClientRect().width,
          minHeight: cs.minHeight,
          padding: cs.padding,
          outline: `${cs.outlineStyle} ${cs.outlineWidth}`,
        };
      });
      assert.deepEqual(shape.children, ['style.', 'div.msdoc-root']);
      assert.equal(shape.marked, '');
      assert.equal(shape.nestedRoots, 0);
      assert.equal(shape.width, 816);
      assert.equal(shape.minHeight, '1056px');
      assert.equal(shape.padding, '48px 56px');
      assert.equal(shape.outline, 'solid 1px');
    });
  });

  test('tracked changes, page breaks, links and embedded files', async () => {
    await withPage(async ({ page }) => {
      await open(page, STRUCTURE);
      const preview = page.getByTestId('doc-preview');
      await preview.getByText('Target here').waitFor();
      assert.equal(await preview.locator('ins').textContent(), 'added');
      assert.equal(await preview.locator('del').textContent(), 'removed');
      assert.equal(await preview.locator('.msdoc-page-break').count(), 1);
      // A web address is text; a link to a bookmark stays a link and scrolls to it.
      const visit = preview.locator('p', { hasText: 'Visit' });
      assert.equal(await visit.textContent(), 'Visit example.com');
      assert.equal(await visit.locator('a').count(), 0);
      const back = preview.locator('a.msdoc-link');
      assert.equal(await back.getAttribute('href'), '#msdoc-bookmark-Target');
      assert.equal(await back.textContent(), 'the target');
      const before = page.url();
      await back.click();
      assert.equal(page.url(), before);
      // The packaged file is a download link with its own name and bytes.
      const link = preview.locator('a.msdoc-attachment');
      assert.equal(await link.getAttribute('download'), 'notes.txt');
      const body = await link.evaluate(async (a) => (await fetch(a.href)).text());
      assert.equal(body, 'packaged file contents\n');
    });
  });

  test('a Word for Windows 2 file reaches the Word viewer, which answers for it', async () => {
    await withPage(async ({ page }) => {
      await open(page, `${CORPUS}/doc/poi_word2.doc`);
      await page.locator('.docx-viewer [role=alert]').waitFor();
      assert.equal(await page.getByTestId('error-panel').count(), 0);
    });
  });

  test('a workbook, or a presentation, named .doc opens in its own viewer', async () => {
    await withPage(async ({ page }) => {
      await open(page, asFile('sheet.doc', readFileSync(`${CORPUS}/xls/merge_cells.xls`)));
      await page.locator('[data-testid=viewer-area] table.xlsx-table').waitFor();
      assert.equal(await page.getByTestId('doc-preview').count(), 0);
      await open(page, asFile('slides.doc', readFileSync(`${CORPUS}/ppt/testComment.ppt`)));
      await page.getByTestId('ppt-viewer').waitFor();
      // And a Word document named .xls or .ppt opens as a Word document.
      for (const name of ['letter.xls', 'letter.ppt']) {
        await open(page, asFile(name, readFileSync(SAMPLE)));
        await page.getByTestId('doc-preview').getByText('Sample Word Document Title').waitFor();
      }
    });
  });

  test("a bookmark named like a page global shadows nothing, and the link to it still leads there", async () => {
    // The structure fixture with its bookmark (and the text naming it) renamed, length kept.
    const bytes = Buffer.from(readFileSync(STRUCTURE));
    const from = Buffer.from('Target', 'utf16le');
    const to = Buffer.from('Shadow', 'utf16le');
    for (let at = bytes.indexOf(from); at >= 0; at = bytes.indexOf(from, at + 1)) to.copy(bytes, at);
    await withPage(async ({ page }) => {
      await open(page, asFile('named.doc', bytes));
      const preview = page.getByTestId('doc-preview');
      await preview.getByText('Shadow here').waitFor();
      assert.equal(await page.evaluate(() => typeof window.Shadow), 'undefined');
      assert.equal(await preview.locator('a.msdoc-bookmark').count(), 1);
      await page.evaluate(() => {
        window.__scrolledTo = 0;
        for (const mark of document.querySelectorAll('a.msdoc-bookmark')) mark.scrollIntoView = () => window.__scrolledTo++;
      });
      const before = page.url();
      await preview.locator('a.msdoc-link').click();
      assert.equal(page.url(), before);
      assert.equal(await page.evaluate(() => window.__scrolledTo), 1);
    });
  });

  test('pictures come from the document itself', async () => {
    await withPage(async ({ page }) => {
      await open(page, PICTURES);
      const preview = page.getByTestId('doc-preview');
      const images = preview.locator('img.msdoc-image');
      await images.first().waitFor();
      const shown = await images.evaluateAll((list) =>
        list.map((img) => ({ data: img.src.startsWith('data:image/'), loaded: img.complete && img.naturalWidth > 0 })),
      );
      assert.equal(shown.length, 3);
      for (const s of shown) assert.deepEqual(s, { data: true, loaded: true });
    });
  });

  test('Word 6 and Word 95 text comes out in the code page of its language', async () => {
    const cases = [
      [`${CORPUS}/doc/testWORD6.doc`, 'The quick brown fox jumps over the lazy dog'],
      [fixture('word6-gbk.doc'), '你好，世界'],
      [fixture('word6-western.doc'), 'Price: €5 “quoted”'],
    ];
    await withPage(async ({ page }) => {
      for (const [file, text] of cases) {
        await open(page, file);
        const preview = page.getByTestId('doc-preview');
        await preview.locator('.msdoc-paragraph').first().waitFor();
        assert.equal((await preview.locator('.msdoc-paragraph').first().textContent()).trim(), text);
      }
    });
  });

  test('a narrow window shrinks the sheet to the view', async () => {
    await withPage(
      async ({ page }) => {
        await open(page, SAMPLE);
        const preview = page.getByTestId('doc-preview');
        await preview.getByText('Sample Word Document Title').waitFor();
        const widths = await preview.evaluate((el) => ({
          sheet: el.querySelector('.msdoc-root').getBoundingClientRect().width,
          view: el.getBoundingClientRect().width,
        }));
        assert.ok(widths.sheet < 816, `sheet ${widths.sheet}px`);
        assert.ok(widths.sheet <= widths.view + 0.5, `sheet ${widths.sheet}px in a ${widths.view}px view`);
      },
      { viewport: { width: 480, height: 800 } },
    );
  });

  test('files that are not readable Word documents end in the failure text', async () => {
    // An Outlook message: a compound file with none of the Office streams, so its name decides.
    const message = readFileSync(`${CORPUS}/msg/poi_51873.msg`);
    // The converter's own reason, logged by the viewer, shows each case failed for its own cause.
    const cases = [
      ['a compound file without a WordDocument stream', asFile('mail.doc', message), /WordDocument/],
      ['an encrypted document', asFile('locked.doc', encryptedSample()), /encrypted/],
      ['a document cut short', asFile('cut.doc', readFileSync(SAMPLE).subarray(0, 4 * SECTOR)), /past the end|truncated|short/],
      ['a compound file named .docx', asFile('mail.docx', message), /WordDocument/],
    ];
    await withPage(async ({ page }) => {
      const logged = [];
      page.on('console', (msg) => {
        if (msg.type() === 'error' && msg.text().startsWith('[DocViewer]')) logged.push(msg.text());
      });
      for (const [label, file, reason] of cases) {
        logged.length = 0;
        await open(page, file);
        const alert = page.locator('.docx-viewer [role=alert]');
        await alert.waitFor();
        assert.equal(await alert.textContent(), FAILED, label);
        assert.equal(await page.getByTestId('doc-preview').count(), 0, label);
        assert.equal(logged.length, 1, label);
        assert.match(logged[0], reason, label);
      }
    });
  });
});
