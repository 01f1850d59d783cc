// Prints: time from a file chosen to its text painted, for a 200,000-character
// source file (highlighted) and for a 5 MB log after "加载完整文件" (plain),
// and the longest task that blocked the interface thread in each run.
import { launchBrowser, openPage, pickFile, startServer } from '../web/e2e/harness.mjs';

function sourceText(chars) {
  const line = 'function add(a, b) { return a + b; } // sum two numbers\n';
  return line.repeat(Math.ceil(chars / line.length)).slice(0, chars);
}

function logText(bytes) {
  const line = '2026-12-14T10:00:00Z INFO request served path=/api/items status=200 ms=12\n';
  return line.repeat(Math.ceil(bytes / line.length)).slice(0, bytes);
}

async function longestTask(page) {
  return page.evaluate(() => window.__longest ?? 0);
}

async function watchLongTasks(page) {
  await page.evaluate(() => {
    window.__longest = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__longest = Math.max(window.__longest, e.duration);
    }).observe({ type: 'longtask', buffered: false });
  });
}

const server = await startServer();
const browser = await launchBrowser();
try {
  const runs = 3;
  for (let i = 0; i < runs; i++) {
    const { page, context } = await openPage(browser, server.origin);
    await watchLongTasks(page);
    const t0 = Date.now();
    await pickFile(page, { name: 'big.js', mimeType: 'text/javascript', buffer: Buffer.from(sourceText(200_000)) });
    await page.locator('code.hljs[data-testid=text-code]').waitFor({ timeout: 120000 });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const ms = Date.now() - t0;
    console.log(`200k-char source, chosen -> highlighted: ${ms} ms (longest blocked task ${Math.round(await longestTask(page))} ms)`);
    await context.close();
  }
  for (let i = 0; i < runs; i++) {
    const { page, context } = await openPage(browser, server.origin);
    await pickFile(page, { name: 'server.log', mimeType: 'text/plain', buffer: Buffer.from(logText(5 * 1024 * 1024)) });
    const button = page.getByRole('button', { name: '加载完整文件' });
    await button.waitFor({ timeout: 120000 });
    const first = Date.now();
    await watchLongTasks(page);
    await button.click();
    await page.locator('.code-plain').waitFor({ timeout: 120000 });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const ms = Date.now() - first;
    console.log(`5 MB log, full load -> plain view: ${ms} ms (longest blocked task ${Math.round(await longestTask(page))} ms)`);
    await context.close();
  }
} finally {
  await browser.close();
  await server.stop();
}
