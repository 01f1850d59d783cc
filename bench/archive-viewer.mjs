// Prints, side by side with the standard tools on the same files (ratio = ours / tool):
//   listing a 10,000-entry ZIP and 7z (file chosen -> list shown) vs `unzip -l` / `7z l`;
//   extracting a 100 MB entry (click -> preview slot filled) vs `7z x -so`;
//   a 300-page CBZ: chosen -> first page painted, scrolled to the last page painted, peak page memory.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync, crc32 } from 'node:zlib';
import { launchBrowser, openPage, pickFile, startServer } from '../web/e2e/harness.mjs';

const work = mkdtempSync(join(tmpdir(), 'velarix-archive-bench-'));
const RUNS = 3;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(0)} ms`;
const mb = (x) => `${(x / 1048576).toFixed(1)} MB`;

function tool(cmd, args) {
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const t0 = performance.now();
    const r = spawnSync(cmd, args, { cwd: work, maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'ignore'] });
    if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')} failed`);
    times.push(performance.now() - t0);
  }
  return median(times);
}

function png(width, height, shade) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type, 'latin1'), data])), 0);
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 0;
  const row = Buffer.alloc(width + 1, shade);
  row[0] = 0;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(Buffer.concat(Array.from({ length: height }, () => row)))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

async function memory(page) {
  const cdp = await page.context().newCDPSession(page);
  const usage = await cdp.send('Runtime.getHeapUsage');
  await cdp.detach();
  return usage.usedSize + (usage.backingStorageSize ?? 0);
}

// Fixtures, made with the standard tools themselves.
const tree = join(work, 'many');
mkdirSync(tree);
for (let i = 0; i < 10000; i++) writeFileSync(join(tree, `f${String(i).padStart(5, '0')}.txt`), `entry ${i}\n`);
spawnSync('zip', ['-qr', 'many.zip', 'many'], { cwd: work });
spawnSync('7z', ['a', '-bd', '-y', 'many.7z', 'many'], { cwd: work, stdio: 'ignore' });
rmSync(tree, { recursive: true });
const big = Buffer.alloc(100 * 1048576);
for (let i = 0; i < big.length; i += 4096) big[i] = i & 0xff;
writeFileSync(join(work, 'big.bin'), big);
spawnSync('zip', ['-q', 'big.zip', 'big.bin'], { cwd: work });
spawnSync('7z', ['a', '-bd', '-y', 'big.7z', 'big.bin'], { cwd: work, stdio: 'ignore' });
const pagesDir = join(work, 'pages');
mkdirSync(pagesDir);
for (let i = 1; i <= 300; i++) writeFileSync(join(pagesDir, `page${i}.png`), png(800, 1130, (i * 7) % 256));
spawnSync('zip', ['-q0r', '../book.cbz', '.'], { cwd: pagesDir });

const server = await startServer();
const browser = await launchBrowser();
const asFile = (name) => ({ name, mimeType: '', buffer: readFileSync(join(work, name)) });

async function inPage(fn) {
  const session = await openPage(browser, server.origin);
  try {
    return await fn(session.page);
  } finally {
    await session.context.close();
  }
}

async function listing(name) {
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    times.push(
      await inPage(async (page) => {
        const t0 = Date.now();
        await pickFile(page, asFile(name));
        await page.waitForFunction(() => document.querySelectorAll('[data-testid=zip-list] .zip-item-btn').length >= 10000, null, { timeout: 300000 });
        return Date.now() - t0;
      }),
    );
  }
  return median(times);
}

async function extraction(name) {
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    times.push(
      await inPage(async (page) => {
        await pickFile(page, asFile(name));
        await page.locator('.zip-item-btn').first().waitFor({ timeout: 120000 });
        const t0 = Date.now();
        await page.locator('.zip-item-btn').first().click();
        await page.locator('.zip-preview .viewer-hint, .zip-preview [role=alert]').first().waitFor({ timeout: 300000 });
        return Date.now() - t0;
      }),
    );
  }
  return median(times);
}

const row = (label, ours, ref, refName) => console.log(`${label.padEnd(44)} ${ms(ours).padStart(10)}   ${refName.padEnd(16)} ${ms(ref).padStart(9)}   ratio ${(ours / ref).toFixed(1)}`);

try {
  row('10,000-entry ZIP: chosen -> list shown', await listing('many.zip'), tool('unzip', ['-l', 'many.zip']), 'unzip -l');
  row('10,000-entry 7z: chosen -> list shown', await listing('many.7z'), tool('7z', ['l', 'many.7z']), '7z l');
  row('100 MB ZIP entry: click -> extracted', await extraction('big.zip'), tool('7z', ['x', '-so', 'big.zip']), '7z x -so');
  row('100 MB 7z entry: click -> extracted', await extraction('big.7z'), tool('7z', ['x', '-so', 'big.7z']), '7z x -so');

  await inPage(async (page) => {
    let peak = await memory(page);
    const t0 = Date.now();
    await pickFile(page, asFile('book.cbz'));
    await page.waitForFunction(() => document.querySelector('[data-testid=tiff-frame-image-0]')?.naturalWidth > 0, null, { timeout: 120000 });
    const first = Date.now() - t0;
    const t1 = Date.now();
    for (;;) {
      const done = await page.evaluate(() => {
        const scroller = document.querySelector('.continuous-image-viewer')?.closest('.doc-scroll') ?? document.querySelector('.doc-scroll');
        if (scroller) scroller.scrollTop += 4000;
        return !!(document.querySelector('[data-testid=tiff-frame-image-299]')?.naturalWidth > 0);
      });
      peak = Math.max(peak, await memory(page));
      if (done) break;
      if (Date.now() - t1 > 300000) throw new Error('last page never painted');
      await page.waitForTimeout(50);
    }
    const size = readFileSync(join(work, 'book.cbz')).length;
    console.log(`300-page CBZ (${mb(size)}): chosen -> first page ${ms(first)}; scrolled to last page ${ms(Date.now() - t1)}; peak page memory ${mb(peak)}`);
  });
} finally {
  await browser.close();
  await server.stop();
  rmSync(work, { recursive: true, force: true });
}
