// Prints: decoding a 100 MB GB18030 file in the page's TextDecoder (what the
// text viewer does) against `iconv -f GB18030 -t UTF-8` on the same file, the
// ratio, and the viewer's own time from the file chosen to its first
// 200,000 characters shown (strict UTF-8 probe, detector sample, decode).
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openPage, pickFile, startServer } from '../web/e2e/harness.mjs';

const MB = 1024 * 1024;
const dir = mkdtempSync(join(tmpdir(), 'velarix-text-decode-'));
const path = join(dir, 'gb18030.txt');
{
  const line = '中华人民共和国国务院办公厅关于印发《国家突发公共事件总体应急预案》的通知。Notice 2026-12-14, 第 42 号。\n';
  const block = execFileSync('iconv', ['-f', 'UTF-8', '-t', 'GB18030'], { input: line.repeat(10_000) });
  const copies = Math.ceil((100 * MB) / block.length);
  writeFileSync(path, Buffer.concat(Array.from({ length: copies }, () => block)).subarray(0, 100 * MB));
}
const size = statSync(path).size;

function iconvMs() {
  const t0 = process.hrtime.bigint();
  const run = spawnSync('sh', ['-c', `iconv -f GB18030 -t UTF-8 '${path}' > /dev/null`]);
  if (run.status !== 0) throw new Error(`iconv failed: ${run.stderr}`);
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

const server = await startServer();
const browser = await launchBrowser();
try {
  const { page, context } = await openPage(browser, server.origin);
  const t0 = Date.now();
  await pickFile(page, path);
  await page.locator('[data-testid=text-encoding]').filter({ hasText: 'GB18030' }).waitFor({ timeout: 300000 });
  await page.locator('[data-testid=text-code]').waitFor();
  const viewerMs = Date.now() - t0;

  // A file input of the bench's own: the shell clears its picker once the file is taken.
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'bench-input';
    input.hidden = true;
    document.body.append(input);
  });
  await page.setInputFiles('#bench-input', path);
  const runs = 3;
  const page_ms = [];
  const iconv_ms = [];
  for (let i = 0; i < runs; i++) {
    page_ms.push(
      await page.evaluate(async () => {
        const input = document.getElementById('bench-input');
        const bytes = new Uint8Array(await input.files[0].arrayBuffer());
        const t = performance.now();
        const text = new TextDecoder('gb18030').decode(bytes);
        const ms = performance.now() - t;
        if (text.length < 1000) throw new Error('nothing decoded');
        return ms;
      }),
    );
    iconv_ms.push(iconvMs());
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const p = median(page_ms);
  const c = median(iconv_ms);
  console.log(`file: ${(size / MB).toFixed(0)} MB GB18030`);
  console.log(`page TextDecoder('gb18030'), full decode: ${p.toFixed(0)} ms (median of ${runs})`);
  console.log(`iconv -f GB18030 -t UTF-8:               ${c.toFixed(0)} ms (median of ${runs})`);
  console.log(`ratio page / iconv: ${(p / c).toFixed(2)}`);
  console.log(`viewer, file chosen -> first 200,000 characters shown: ${viewerMs} ms`);
  await context.close();

  // Opening small files: UTF-8 needs no detector; the first legacy file fetches it, later ones reuse it.
  const small = (name, encoding) => ({
    name,
    mimeType: 'text/plain',
    buffer: execFileSync('iconv', ['-f', 'UTF-8', '-t', encoding], { input: '会议纪要：一、项目进度；二、预算审核。\n'.repeat(200) }),
  });
  const fresh = await openPage(browser, server.origin);
  for (const [label, f] of [
    ['UTF-8 (no detector)', small('a.txt', 'UTF-8')],
    ['GBK, first (detector fetched)', small('b.txt', 'GBK')],
    ['GBK, again', small('c.txt', 'GBK')],
    ['UTF-8, again', small('d.txt', 'UTF-8')],
  ]) {
    const t = Date.now();
    await pickFile(fresh.page, f);
    await fresh.page.locator('[data-testid=text-code]').filter({ hasText: '会议纪要' }).first().waitFor();
    console.log(`small file (${f.buffer.length} B), ${label}: chosen -> shown ${Date.now() - t} ms`);
  }
  await fresh.context.close();
} finally {
  await browser.close();
  await server.stop();
  rmSync(dir, { recursive: true, force: true });
}
