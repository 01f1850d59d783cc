import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { linkedResources } from '../viewers/docx/fixtures/makeDocx.mjs';
import { openFile, pickFile, useBrowser } from './harness.mjs';

const { withPage, origin } = useBrowser({ before, after, assert });
const webRoot = fileURLToPath(new URL('..', import.meta.url));

/** Every package the document's own sources import (not tests, not fixtures). */
function importedPackages() {
  const found = new Set();
  const walk = (dir) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) {
        if (!['node_modules', 'dist', 'e2e', 'fixtures', 'testing'].includes(entry.name)) walk(path);
      } else if (/\.tsx?$/.test(entry.name) && !/(\.test\.tsx?|\.d\.ts|Plugin\.ts|test-setup\.ts)$/.test(entry.name)) {
        const text = readFileSync(path, 'utf8');
        for (const m of text.matchAll(/(?:^import(?!\s+type\b)[^'"]*?from\s*|import\()\s*['"]([^'"./][^'"]*)['"]/gm)) {
          const parts = m[1].split('/');
          const name = m[1].startsWith('@') ? `${parts[0]}/${parts[1]}` : parts[0];
          if (!name.startsWith('node:')) found.add(name);
        }
      }
    }
  };
  for (const dir of ['src', 'shell', 'viewers']) walk(join(webRoot, dir));
  return found;
}

const openDrawer = (page) => page.getByRole('button', { name: '设置', exact: true }).click();
const focusedText = (page) => page.evaluate(() => document.activeElement?.textContent?.trim() ?? document.activeElement?.tagName);

describe('settings drawer', () => {
  test('opens at the menu, keeps focus inside, and gives it back on close', async () => {
    await withPage(async ({ page }) => {
      await page.locator('[data-testid=drop-zone]').waitFor();
      await openDrawer(page);
      const drawer = page.locator('aside.settings-drawer[role=dialog][aria-modal=true]');
      await drawer.waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('settings-drawer')), true);
      assert.equal(await page.evaluate(() => document.body.style.overflow), 'hidden');
      assert.deepEqual(await page.locator('.settings-item .settings-item-label').allTextContents(), ['使用说明', '格式许愿', '检查更新', '关于']);
      // Shift+Tab on the drawer wraps to the last control; Tab on the last wraps to the first.
      await page.keyboard.press('Shift+Tab');
      assert.match(await focusedText(page), /关于/);
      await page.keyboard.press('Tab');
      assert.equal(await focusedText(page), '×');
      for (let i = 0; i < 7; i++) await page.keyboard.press('Tab');
      assert.ok(await page.evaluate(() => document.querySelector('.settings-drawer').contains(document.activeElement)));
      await page.locator('.settings-close').click();
      await drawer.waitFor({ state: 'detached' });
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), '设置');
      assert.equal(await page.evaluate(() => document.body.style.overflow), '');
    });
  });

  test('Escape closes only the drawer; reopening starts at the menu', async () => {
    await withPage(async ({ page }) => {
      await pickFile(page, { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('kept open') });
      await page.locator('[data-testid=text-viewer]').waitFor();
      await openDrawer(page);
      await page.getByRole('button', { name: /使用说明/ }).click();
      await page.getByRole('heading', { name: '使用说明', level: 2 }).waitFor();
      await page.keyboard.press('Escape');
      await page.locator('.settings-drawer').waitFor({ state: 'detached' });
      assert.equal(await page.locator('[data-testid=text-viewer]').count(), 1, 'the open file stays');
      await openDrawer(page);
      await page.locator('.settings-item').first().waitFor();
      await page.locator('.settings-overlay').click({ position: { x: 5, y: 5 } });
      await page.locator('.settings-drawer').waitFor({ state: 'detached' });
    });
  });

  test('the guide states the limits the viewers enforce; the browser build has no update panel', async () => {
    await withPage(async ({ page }) => {
      await openDrawer(page);
      await page.getByRole('button', { name: /使用说明/ }).click();
      const guide = await page.locator('.settings-guide').textContent();
      assert.ok(guide.includes('文本 128 MB；CAD 60 MB；旧版 PPT 60 MB；XLS / XLSB / ODS 30 MB；Parquet 200 MB；SQLite 300 MB。'));
      assert.ok(guide.includes('压缩包：解压总量 2 GB、单条目 512 MB、最多 1 万条；CBZ 最多 2000 页、单页 64 MB。'));
      await page.getByRole('button', { name: '← 返回' }).click();
      await page.getByRole('button', { name: /检查更新/ }).click();
      await page.getByText('当前版本 1.0.0；Web 版刷新页面即获取最新版本').waitFor();
      assert.equal(await page.locator('.update-btn').count(), 0);
    });
  });

  test('about shows the three legal tabs, the licence list from the asset store', async () => {
    await withPage(async ({ page }) => {
      await openDrawer(page);
      await page.getByRole('button', { name: /关于/ }).click();
      const tabs = page.getByRole('tab');
      assert.deepEqual(await tabs.allTextContents(), ['隐私政策', '用户协议', '开源许可']);
      assert.equal(await page.locator('#settings-tab-privacy').getAttribute('aria-selected'), 'true');
      await page.locator('#settings-panel-privacy .legal-md h3').first().waitFor();
      await page.locator('#settings-tab-licenses').click();
      assert.equal(await page.locator('#settings-tab-licenses').getAttribute('tabindex'), '0');
      assert.equal(await page.locator('#settings-tab-privacy').getAttribute('tabindex'), '-1');
      const panel = page.locator('#settings-panel-licenses');
      await panel.locator('.legal-md h3').first().waitFor();
      const text = await panel.textContent();
      for (const name of ['react', 'jszip', 'pdfjs-dist', 'dompurify']) assert.ok(text.includes(name), name);
    });
  });

  test('the licence list names every package the document imports', async () => {
    const res = await fetch(`${origin()}/legal/THIRD-PARTY-LICENSES.md`);
    assert.equal(res.status, 200);
    const listed = new Set([...(await res.text()).matchAll(/^## (\S+) /gm)].map((m) => m[1]));
    const missing = [...importedPackages()].filter((name) => !listed.has(name));
    assert.deepEqual(missing, []);
  });
});

describe('external links', () => {
  test('a web link in a DOCX opens a new context without an opener; the page stays', async () => {
    await withPage(async ({ page, context }) => {
      // The new context's own request never leaves the machine.
      await context.route((url) => !url.href.startsWith(origin()), (route) => route.abort());
      await openFile(page, { name: 'linked.docx', mimeType: '', buffer: Buffer.from(await linkedResources()) });
      const web = page.getByText('web link').locator('xpath=ancestor::a');
      await web.waitFor();
      const here = page.url();
      const [popup] = await Promise.all([context.waitForEvent('page'), web.click()]);
      assert.equal(await popup.evaluate(() => window.opener), null);
      await popup.close();
      assert.equal(page.url(), here);
      assert.equal(await page.locator('[data-testid=docx-preview]').count(), 1);
    });
  });
});
