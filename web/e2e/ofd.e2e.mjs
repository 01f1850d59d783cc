import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { ofdPackage, ofdParts, pageXml, resXml, textObject, documentXml } from './ofdFixtures.mjs';
import { openFile, useBrowser } from './harness.mjs';

const { withPage } = useBrowser({ before, after, assert });

const CORPUS = new URL('../../../shared/corpus/ofd/', import.meta.url).pathname;
const asFile = async (name, parts) => ({ name, mimeType: '', buffer: Buffer.from(await ofdPackage(parts)) });

/** The drawn pages: how many page boxes, and the text of those that hold an SVG. */
const pages = (page) =>
  page.$$eval('[data-testid=ofd-preview] .ofd-page', (boxes) =>
    boxes.map((b) => ({ svg: Boolean(b.querySelector('svg text, svg path, svg image')), text: b.querySelector('svg')?.textContent ?? '' })),
  );

describe('OFD viewer', () => {
  test('an invoice opens by its content, draws its template, text and seal, and says the seal is not verified', async () => {
    await withPage(async ({ page }) => {
      // Named .zip: detection looks inside.
      const { readFileSync } = await import('node:fs');
      await openFile(page, { name: 'invoice.zip', mimeType: '', buffer: readFileSync(`${CORPUS}ofdrw_converter_draw_param_ref.ofd`) });
      await page.waitForSelector('[data-testid=ofd-preview] .ofd-page svg text', { state: 'attached' });
      const [first] = await pages(page);
      assert.ok(first.text.includes('北京增值税电子普通发票'), first.text.slice(0, 80));
      assert.ok(first.text.includes('百望股份有限公司'));
      assert.match(await page.getByTestId('ofd-signatures').innerText(), /签章未验证/);
      assert.equal(await page.locator('.ofd-page').first().locator('.ofd-seal').count(), 1);
      // The text can be selected and copied as text.
      const selected = await page.evaluate(() => {
        const t = Array.from(document.querySelectorAll('.ofd-page svg text')).find((e) => e.textContent === '百望股份有限公司');
        const range = document.createRange();
        range.selectNodeContents(t);
        const sel = window.getSelection();
        sel.removeAllRanges();
        sel.addRange(range);
        return sel.toString();
      });
      assert.equal(selected, '百望股份有限公司');
    });
  });

  test('an invoice\'s JBIG2 code is decoded (by pdf.js, from our own assets) and drawn once it is ready', async () => {
    await withPage(async ({ page }) => {
      await openFile(page, `${CORPUS}ofdrw_converter_1.ofd`);
      await page.waitForFunction(() => document.querySelector('.ofd-page svg image')?.getAttribute('href')?.startsWith('blob:'));
      const decoded = await page.$eval('.ofd-page svg image', (img) => new Promise((resolve) => {
        const probe = new Image();
        probe.onload = () => resolve([probe.naturalWidth, probe.naturalHeight]);
        probe.onerror = () => resolve(null);
        probe.src = img.getAttribute('href');
      }));
      assert.deepEqual(decoded, [100, 100]);
      assert.equal(await page.getByTestId('ofd-image-unsupported').count(), 0);
    });
  });

  test('a package whose writer counted a checksum into each compressed size (Foxit) opens', async () => {
    await withPage(async ({ page }) => {
      await openFile(page, `${CORPUS}ofdbox_font-test-foxit.ofd`);
      await page.waitForSelector('[data-testid=ofd-preview] .ofd-page svg text', { state: 'attached' });
      assert.ok((await pages(page))[0].text.length > 0);
    });
  });

  test('pages are drawn near the view only; Fit and the zoom toolbar work on them', async () => {
    await withPage(async ({ page }) => {
      await openFile(page, `${CORPUS}ofdrw_layout_AddWatermarkAnnot.ofd`);
      await page.waitForSelector('[data-testid=ofd-preview] .ofd-page svg');
      const shown = await pages(page);
      assert.equal(shown.length, 6);
      assert.ok(shown.filter((p) => p.svg).length < 6, 'far pages wait until they come near');
      await page.locator('.doc-scroll').evaluate((el) => el.scrollTo(0, el.scrollHeight));
      await page.waitForFunction(() => document.querySelector('.ofd-page:last-child svg'));
      await page.getByRole('button', { name: '适配屏幕' }).click();
      const zoom = await page.locator('.doc-scroll-content').evaluate((el) => getComputedStyle(el).getPropertyValue('--doc-zoom'));
      assert.ok(Number(zoom) > 0);
    });
  });

  test('embedded fonts are registered for the document and removed when it closes', async () => {
    await withPage(async ({ page }) => {
      // Its subsets come with an unordered table directory, an "os/2" tag and a character map the
      // platform's sanitiser refuses as they are; put right, all of them load.
      await openFile(page, `${CORPUS}ofdrw_converter_ano.ofd`);
      await page.waitForSelector('[data-testid=ofd-preview] .ofd-page svg text', { state: 'attached' });
      await page.waitForFunction(() => Array.from(document.fonts).filter((f) => /^ofd\d+f/.test(f.family) && f.status === 'loaded').length >= 4);
      assert.equal(await page.getByTestId('ofd-font-failed').count(), 0);
      // The family list of a text names its embedded face first.
      const family = await page.locator('.ofd-page svg g[font-family]').first().getAttribute('font-family');
      assert.match(family, /^'ofd\d+f\d+'/);
      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-testid=ofd-preview]', { state: 'detached' });
      const left = await page.evaluate(() => Array.from(document.fonts).filter((f) => /^ofd\d+f|Velarix Sans SC/.test(f.family)).length);
      assert.equal(left, 0);
    });
  });

  test('hostile packages end in a message', async () => {
    const bomb = `<?xml version="1.0"?><!DOCTYPE a [<!ENTITY a "${'x'.repeat(100)}"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]><ofd:Document xmlns:ofd="http://www.ofdspec.org/2016">&b;</ofd:Document>`;
    const cases = [
      ['bomb.ofd', ofdParts('x', { 'Doc_0/Document.xml': bomb }), '不允许的 XML 声明'],
      ['climb.ofd', ofdParts('x', { 'Doc_0/Document.xml': documentXml({ pages: ['../../../etc/passwd'] }) }), '部件路径不合法'],
      ['empty.ofd', ofdParts('x', { 'Doc_0/Document.xml': documentXml({ pages: [] }) }), '没有可显示的页面'],
    ];
    await withPage(async ({ page }) => {
      for (const [name, parts, message] of cases) {
        await openFile(page, await asFile(name, parts));
        const alert = page.locator('[data-bg] [role=alert]');
        await alert.waitFor();
        assert.match(await alert.innerText(), new RegExp(message), name);
      }
      // A font the platform refuses: the page still shows its text, in another face.
      const res = resXml('<ofd:Fonts><ofd:Font ID="4" FontName="坏字体"><ofd:FontFile>bad.ttf</ofd:FontFile></ofd:Font></ofd:Fonts>');
      await openFile(
        page,
        await asFile('font.ofd', ofdParts('', {
          'Doc_0/PublicRes.xml': res,
          'Doc_0/Res/bad.ttf': new Uint8Array([0, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0]),
          'Doc_0/Pages/Page_0/Content.xml': pageXml(textObject('字体损坏也能显示', { font: 4 })),
        })),
      );
      await page.getByTestId('ofd-font-failed').waitFor();
      assert.equal(await page.locator('.ofd-page svg text').textContent(), '字体损坏也能显示');
    });
  });
});
