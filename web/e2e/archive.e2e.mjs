import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { crc32, createDeflateRaw, deflateSync, gzipSync } from 'node:zlib';
import JSZip from 'jszip';
import { makeDocx, para } from '../viewers/docx/fixtures/makeDocx.mjs';
import { buildPdf, textPages } from '../viewers/pdf/fixtures/makePdf.mjs';
import { pickFile, useBrowser } from './harness.mjs';
import { declareHuge, rar4, rawZip } from './zipFixtures.mjs';

const { withPage } = useBrowser({ before, after, assert });
const CORPUS = process.env.VELARIX_CORPUS || new URL('../../../shared/corpus/', import.meta.url).pathname;

const file = (name, buffer) => ({ name, mimeType: '', buffer: Buffer.from(buffer) });
const zipOf = async (files, compression = 'DEFLATE') => {
  const zip = new JSZip();
  for (const [name, data] of Object.entries(files)) zip.file(name, data);
  return Buffer.from(await zip.generateAsync({ type: 'uint8array', compression }));
};

/** The outermost listing's rows, or the alert shown instead, once the viewer has settled. */
async function settle(page) {
  await page
    .waitForSelector(
    '[data-testid=viewer-area] [data-testid=zip-list], [data-testid=viewer-area] [data-testid=archive-entries-warning], [data-testid=viewer-area] [role=alert], [data-testid=error-panel]',
      { timeout: 30000 },
    )
    .catch(async (error) => {
      const shown = await page.evaluate(() => document.querySelector('[data-testid=page]')?.innerText);
      throw new Error(`${error.message}\nshown: ${shown}`);
    });
  return page.evaluate(() => {
    const area = document.querySelector('[data-testid=viewer-area]');
    const list = area?.querySelector('[data-testid=zip-list]');
    return {
      rows: list ? [...list.querySelectorAll(':scope > li > .zip-item-btn .zip-entry-name')].map((e) => e.textContent) : null,
      alert: document.querySelector('[data-testid=viewer-area] [role=alert], [data-testid=error-panel] [role=alert]')?.textContent ?? null,
      label: area?.querySelector('.zip-collapse-label')?.textContent ?? null,
    };
  });
}

/** Clicks a row of the innermost listing that holds it. */
async function choose(page, name) {
  await page.locator('.zip-item-btn', { has: page.locator('.zip-entry-name', { hasText: name }) }).last().click();
}

/** The innermost listing shown. */
const innermost = (page) => page.locator('.zip-viewer').last();

/** The preview slot of the innermost listing shown. */
const lastSlot = (page) => page.locator('.zip-viewer').last().locator('.zip-preview').last();

/** Renderer memory in bytes: JS heap plus array buffer stores where chromium reports them. */
async function pageMemory(page) {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send('HeapProfiler.collectGarbage').catch(() => undefined);
    const usage = await cdp.send('Runtime.getHeapUsage');
    return usage.usedSize + (usage.backingStorageSize ?? 0);
  } finally {
    await cdp.detach();
  }
}

/** A one-colour PNG of the given size. */
function png(width, height, rgb = [200, 60, 60]) {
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
  ihdr[9] = 2;
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: width }, () => rgb).flat())]);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** How many files the independent tools list, or null when they cannot list the archive. */
function referenceCount(path) {
  const run = (cmd, args) => spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 64 << 20, timeout: 60000, stdin: 'ignore' });
  const lower = path.toLowerCase();
  if (/\.(tar|tgz|tar\.gz|tbz2|tar\.bz2)$/.test(lower)) {
    const r = run('tar', ['tf', path]);
    return r.status === 0 ? r.stdout.split('\n').filter((l) => l && !l.endsWith('/')).length : null;
  }
  if (/\.(gz|bz2)$/.test(lower)) return 1;
  if (/\.zip$/.test(lower)) {
    const r = run('unzip', ['-Z1', path]);
    return r.status === 0 ? r.stdout.split('\n').filter((l) => l && !l.endsWith('/')).length : null;
  }
  // A wrong password is given so that an archive with encrypted names fails instead of asking.
  const r = run('7z', ['l', '-slt', '-pvelarix-none', path]);
  if (r.status !== 0) return null;
  // Records follow the "----------" line, one block each; folders say so by flag or attribute.
  const records = r.stdout.split(/^-{10}$/m).slice(1).join('\n').split(/\n\s*\n/).filter((b) => /^Path = /m.test(b));
  return records.filter((b) => !/^Folder = \+/m.test(b) && !/^Attributes = D/m.test(b)).length;
}

function corpusFiles() {
  const out = [];
  for (const dir of ['archive', 'zip']) {
    const at = join(CORPUS, dir);
    if (!existsSync(at)) continue;
    for (const name of readdirSync(at)) if (!name.startsWith('.')) out.push(join(at, name));
  }
  return out;
}

describe('archive viewers on the shared corpus', () => {
  const files = corpusFiles();
  test('every archive lists as many files as the independent tools, or says why not', { skip: files.length === 0 && 'no corpus' }, async () => {
    await withPage(async ({ page }) => {
      for (const path of files) {
        const expected = referenceCount(path);
        await pickFile(page, file(path.split('/').pop(), readFileSync(path)));
        await page.getByTestId('file-strip').getByText(path.split('/').pop(), { exact: true }).waitFor();
        const shown = await settle(page);
        if (expected === null) {
          assert.ok(shown.alert, `${path}: the tools cannot list it, so the viewer must say why`);
        } else {
          assert.equal(shown.alert, null, `${path}: ${shown.alert}`);
          assert.equal(shown.rows.length, expected, `${path}: listed ${shown.rows.length}, tools ${expected}`);
        }
      }
    });
  });
});

describe('ZIP viewer', () => {
  test('a DOCX, a PDF and a ZIP inside a ZIP preview in their own viewers', async () => {
    const docx = Buffer.from(await makeDocx({ body: para('Inside the archive docx') }));
    const pdf = buildPdf({ pages: textPages(2, 'Archived page') });
    const inner = await zipOf({ 'inner/deep.txt': 'deep text' });
    const outer = await zipOf({ 'docs/report.docx': docx, 'docs/paper.pdf': pdf, 'nested.zip': inner, 'readme.txt': 'top level' });
    await withPage(async ({ page }) => {
      await pickFile(page, file('bundle.zip', outer));
      assert.deepEqual((await settle(page)).rows, ['docs/report.docx', 'docs/paper.pdf', 'nested.zip', 'readme.txt']);

      await choose(page, 'docs/report.docx');
      await lastSlot(page).locator('[data-testid=docx-preview] section.docx', { hasText: 'Inside the archive docx' }).waitFor();
      assert.equal(await page.locator('.zip-collapse-label').first().textContent(), '共 4 个文件 · 当前：report.docx');
      assert.equal(await page.locator('[data-testid=zip-list]').count(), 0, 'the list collapses');

      await page.locator('.zip-collapse-bar').first().click();
      await choose(page, 'docs/paper.pdf');
      await lastSlot(page).locator('.pdf-viewer .page canvas').first().waitFor();

      await page.locator('.zip-collapse-bar').first().click();
      await choose(page, 'nested.zip');
      await page.locator('.zip-preview [data-testid=zip-list] .zip-entry-name', { hasText: 'inner/deep.txt' }).waitFor();
      await choose(page, 'inner/deep.txt');
      await lastSlot(page).getByText('deep text').waitFor();
    });
  });

  test('a ZIP the library refuses for its encrypted entries lists them, marks them and explains', async () => {
    const plain = await zipOf({ 'open.txt': 'readable neighbour', 'secret.txt': 'hidden' }, 'STORE');
    const names = ['open.txt', 'secret.txt'];
    const bytes = Buffer.from(plain);
    for (let o = 0; o + 4 <= bytes.length; o++) {
      const sig = bytes.readUInt32LE(o);
      if (sig === 0x04034b50 && bytes.toString('utf8', o + 30, o + 30 + 10) === names[1]) bytes.writeUInt16LE(1, o + 6);
      if (sig === 0x02014b50 && bytes.toString('utf8', o + 46, o + 46 + 10) === names[1]) bytes.writeUInt16LE(1, o + 8);
    }
    await withPage(async ({ page }) => {
      await pickFile(page, file('locked.zip', bytes));
      assert.deepEqual((await settle(page)).rows, names);
      assert.equal(await page.locator('.zip-entry-flag').textContent(), '已加密');
      await choose(page, 'secret.txt');
      await lastSlot(page).getByRole('alert').getByText('该条目已加密，无法预览（暂不支持输入密码）。请选择其他条目。').waitFor();
      await choose(page, 'open.txt');
      await lastSlot(page).getByText('readable neighbour').waitFor();
    });
  });

  test('hostile names and damaged archives end in a listing or a message, and the next file opens', async () => {
    const long = 'n'.repeat(4000);
    const weird = rawZip([
      { name: '../../etc/passwd', data: Buffer.from('root'), method: 0, size: 4 },
      { name: '/abs/path.txt', data: Buffer.from('abs'), method: 0, size: 3 },
      { name: 'nul\u0000name.txt', data: Buffer.from('nul'), method: 0, size: 3 },
      { name: `${long}.txt`, data: Buffer.from('long'), method: 0, size: 4 },
      { name: 'dup.txt', data: Buffer.from('one'), method: 0, size: 3 },
      { name: 'dup.txt', data: Buffer.from('two'), method: 0, size: 3 },
    ]);
    const good = await zipOf({ 'fine.txt': 'fine' });
    const truncated = good.subarray(0, good.length - 30);
    const pastEnd = Buffer.from(good);
    pastEnd.writeUInt32LE(0x7fffffff, pastEnd.length - 6);
    await withPage(async ({ page }) => {
      await pickFile(page, file('weird.zip', weird));
      const shown = await settle(page);
      assert.equal(shown.alert, null);
      assert.ok(shown.rows.length >= 4, `rows: ${shown.rows.length}`);
      assert.ok(shown.rows.some((r) => r.length > 3000), 'a 4,000-character name is listed');
      for (const [name, bytes] of [['truncated.zip', truncated], ['past-end.zip', pastEnd]]) {
        await pickFile(page, file(name, bytes));
        await page.getByTestId('file-strip').getByText(name, { exact: true }).waitFor();
        assert.equal((await settle(page)).alert, '无法解析此压缩包。');
      }
      await pickFile(page, file('after.zip', good));
      await page.getByTestId('file-strip').getByText('after.zip', { exact: true }).waitFor();
      assert.deepEqual((await settle(page)).rows, ['fine.txt']);
    });
  });

  test('bombs end in their messages while the page stays responsive and small', async () => {
    // An entry that declares 1 KB and inflates to 520 MiB.
    const deflater = createDeflateRaw({ level: 9 });
    const parts = [];
    deflater.on('data', (c) => parts.push(c));
    const zero = Buffer.alloc(1 << 20);
    for (let i = 0; i < 520; i++) deflater.write(zero);
    await new Promise((resolve) => deflater.end(resolve));
    const inflating = rawZip([{ name: 'zeros.bin', data: Buffer.concat(parts), method: 8, size: 1024 }]);

    // 42.zip-style: every level holds copies of the level below; the leaves declare 4 GB each.
    let level = declareHuge(await zipOf({ 'leaf.bin': 'x' }), 'leaf.bin');
    for (let depth = 3; depth >= 1; depth--) {
      const copies = {};
      for (let i = 0; i < 4; i++) copies[`level${depth}-${i}.zip`] = level;
      level = await zipOf(copies);
    }
    const nested = level;

    const many = {};
    for (let i = 0; i <= 10000; i++) many[`f${i}.txt`] = '';
    const tooMany = await zipOf(many, 'STORE');

    const oneBig = await zipOf({ 'big.bin': 'b', 'small.txt': 's' });
    for (let o = oneBig.length - 22; o >= 0; o--) {
      if (oneBig.readUInt32LE(o) === 0x02014b50 && oneBig.toString('utf8', o + 46, o + 53) === 'big.bin') oneBig.writeUInt32LE(600 << 20, o + 24);
    }

    let huge = await zipOf({ 'a.bin': 'a', 'b.bin': 'b' });
    huge = declareHuge(declareHuge(huge, 'a.bin'), 'b.bin');

    await withPage(async ({ page }) => {
      const base = await pageMemory(page);

      await pickFile(page, file('inflating.zip', inflating));
      await settle(page);
      await choose(page, 'zeros.bin');
      await lastSlot(page)
        .getByText('该条目解压后超过单条目上限 512.0 MB，已阻止预览。请选择其他条目。')
        .waitFor({ timeout: 120000 });
      assert.equal(await page.evaluate(() => 1 + 1), 2, 'the page answers');
      const afterBomb = await pageMemory(page);
      assert.ok(afterBomb - base < 64 * 1024 * 1024 + 8 * inflating.length, `memory grew by ${afterBomb - base} bytes`);

      await pickFile(page, file('nested.zip', nested));
      await page.getByTestId('file-strip').getByText('nested.zip', { exact: true }).waitFor();
      await settle(page);
      for (const [depth, name] of ['level1-0.zip', 'level2-0.zip', 'level3-0.zip'].entries()) {
        await choose(page, name);
        await page.locator('.zip-viewer').nth(depth + 1).locator('.zip-collapse-label').waitFor();
      }
      await innermost(page).getByTestId('archive-size-warning').waitFor();
      await choose(page, 'leaf.bin');
      await lastSlot(page).getByText('压缩包解压总量超限，已禁止解压该条目。请选择其他条目。').waitFor();

      await pickFile(page, file('one-big.zip', oneBig));
      await page.getByTestId('file-strip').getByText('one-big.zip', { exact: true }).waitFor();
      await choose(page, 'big.bin');
      await lastSlot(page).getByText('该条目解压后约 600.0 MB，超过单条目上限 512.0 MB，已阻止解压以防内存耗尽。请选择其他条目。').waitFor();

      await pickFile(page, file('many.zip', tooMany));
      await page.getByTestId('file-strip').getByText('many.zip', { exact: true }).waitFor();
      await page.getByTestId('archive-entries-warning').getByText('压缩包条目过多（超过 10000 个），已停止展开。').waitFor();
      assert.equal(await page.locator('.zip-collapse-label').textContent(), '共 0 个文件 · 点击文件可预览');

      await pickFile(page, file('huge.zip', huge));
      await page.getByTestId('file-strip').getByText('huge.zip', { exact: true }).waitFor();
      await page.getByTestId('archive-size-warning').waitFor();
      await choose(page, 'a.bin');
      await lastSlot(page).getByText('压缩包解压总量超限，已禁止解压该条目。请选择其他条目。').waitFor();
      const atEnd = await pageMemory(page);
      assert.ok(atEnd - base < 64 * 1024 * 1024 + 8 * tooMany.length, `memory grew by ${atEnd - base} bytes`);
    });
  });
});

describe('archive viewer', () => {
  const work = mkdtempSync(join(tmpdir(), 'velarix-archive-'));
  after(() => rmSync(work, { recursive: true, force: true }));
  const sh = (cmd, args, cwd = work) => {
    const r = spawnSync(cmd, args, { cwd, encoding: 'utf8' });
    assert.equal(r.status, 0, `${cmd} ${args.join(' ')}: ${r.stderr}`);
  };
  const tree = () => {
    mkdirSync(join(work, 'docs/sub'), { recursive: true });
    writeFileSync(join(work, 'docs/hello.txt'), 'hello from seven zip\n');
    writeFileSync(join(work, 'docs/sub/notes.md'), '# notes\n');
  };

  test('a 7z lists through the library worker and previews its text file; nothing leaves the origin', async () => {
    tree();
    sh('7z', ['a', '-bd', '-y', 'docs.7z', 'docs']);
    await withPage(async ({ page }) => {
      await pickFile(page, file('docs.7z', readFileSync(join(work, 'docs.7z'))));
      const shown = await settle(page);
      assert.deepEqual([...shown.rows].sort(), ['docs/hello.txt', 'docs/sub/notes.md']);
      assert.equal(shown.label, '共 2 个条目 · 点击条目可预览');
      await choose(page, 'docs/hello.txt');
      await lastSlot(page).getByText('hello from seven zip').waitFor();
      assert.equal(await page.locator('.zip-collapse-label').first().textContent(), '共 2 个条目 · 当前：hello.txt');
    });
  });

  test('a .tar.gz lists the members with their paths; a lone .gz of text shows the text', async () => {
    tree();
    sh('tar', ['czf', 'docs.tar.gz', 'docs']);
    writeFileSync(join(work, 'story.txt'), 'once upon a time\n'.repeat(100));
    await withPage(async ({ page }) => {
      await pickFile(page, file('docs.tar.gz', readFileSync(join(work, 'docs.tar.gz'))));
      assert.deepEqual([...(await settle(page)).rows].sort(), ['docs/hello.txt', 'docs/sub/notes.md']);

      await pickFile(page, file('story.txt.gz', gzipSync(readFileSync(join(work, 'story.txt')))));
      await page.getByTestId('file-strip').getByText('story.txt.gz', { exact: true }).waitFor();
      const lone = await settle(page);
      assert.deepEqual(lone.rows, ['story.txt']);
      assert.equal(await page.locator('.zip-size').textContent(), '(1.7 KB)');
      await choose(page, 'story.txt');
      await lastSlot(page).getByText('once upon a time', { exact: false }).first().waitFor();
    });
  });

  test('members list in tree order, hostile names included; an empty TAR or 7z is an empty listing', async () => {
    tree();
    mkdirSync(join(work, '__proto__'), { recursive: true });
    writeFileSync(join(work, '__proto__/polluted'), 'p');
    writeFileSync(join(work, 'constructor'), 'c');
    writeFileSync(join(work, 'toString'), 't');
    sh('tar', ['cf', 'mixed.tar', 'docs/sub/notes.md', 'toString', '__proto__/polluted', 'docs/hello.txt', 'constructor']);
    sh('tar', ['cf', 'empty.tar', '--files-from', '/dev/null']);
    const empty7z = Buffer.alloc(32);
    Buffer.from([0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c, 0, 4]).copy(empty7z);
    await withPage(async ({ page }) => {
      await pickFile(page, file('mixed.tar', readFileSync(join(work, 'mixed.tar'))));
      assert.deepEqual((await settle(page)).rows, ['docs/sub/notes.md', 'docs/hello.txt', 'toString', '__proto__/polluted', 'constructor']);
      assert.equal(await page.evaluate(() => ({}).polluted), undefined);
      await choose(page, 'constructor');
      await lastSlot(page).getByText('c', { exact: true }).waitFor();
      for (const [name, bytes] of [['empty.tar', readFileSync(join(work, 'empty.tar'))], ['empty.7z', empty7z]]) {
        await pickFile(page, file(name, bytes));
        await page.getByTestId('file-strip').getByText(name, { exact: true }).waitFor();
        const shown = await settle(page);
        assert.deepEqual([shown.rows, shown.alert, shown.label], [[], null, '共 0 个条目 · 点击条目可预览'], name);
      }
    });
  });

  test('a RAR lists and previews; a first volume whose next part is missing marks only the split entry', async () => {
    await withPage(async ({ page }) => {
      await pickFile(page, file('docs.rar', rar4([{ name: 'docs\\hello.txt', data: 'hello from rar' }, { name: 'b.txt', data: 'bee' }])));
      assert.deepEqual((await settle(page)).rows, ['docs/hello.txt', 'b.txt']);
      await choose(page, 'docs/hello.txt');
      await lastSlot(page).getByText('hello from rar').waitFor();

      const volume = rar4([{ name: 'whole.txt', data: 'complete' }, { name: 'split.txt', data: 'first half' }], { firstVolume: true });
      await pickFile(page, file('set.part1.rar', volume));
      await page.getByTestId('file-strip').getByText('set.part1.rar', { exact: true }).waitFor();
      assert.deepEqual((await settle(page)).rows, ['whole.txt', 'split.txt']);
      await choose(page, 'split.txt');
      await lastSlot(page).getByRole('alert').getByText('无法解析该条目（可能已损坏）。请选择其他条目。').waitFor();
      assert.equal(await page.getByTestId('zip-list').count(), 1, 'the list stays');
      await choose(page, 'whole.txt');
      await lastSlot(page).getByText('complete').waitFor();
    });
  });

  test('damaged and unreadable archives give their messages, and the next file opens', async () => {
    tree();
    sh('tar', ['cf', 'docs.tar', 'docs']);
    sh('7z', ['a', '-bd', '-y', '-psecret', '-mhe=on', 'names.7z', 'docs']);
    sh('7z', ['a', '-bd', '-y', '-psecret', 'content.7z', 'docs']);
    // The first member's header survives; its data and everything after are cut off.
    const garbageTar = readFileSync(join(work, 'docs.tar')).subarray(0, 700);
    const badRar = Buffer.concat([Buffer.from('Rar!\x1a\x07\x01\x00', 'latin1'), Buffer.alloc(64, 0x33)]);
    await withPage(async ({ page }) => {
      for (const [name, bytes, text] of [
        ['broken.tar', garbageTar, '压缩包解析失败（文件可能损坏）。'],
        ['broken.rar', badRar, '压缩包解析失败（解析库加载失败或格式不支持）。'],
        ['names.7z', readFileSync(join(work, 'names.7z')), '该压缩包的文件列表已加密，无法预览（暂不支持输入密码）。'],
        ['bad.gz', Buffer.from([0x1f, 0x8b, 0x08, 0, 1, 2, 3, 4, 5, 6]), '压缩包解析失败（文件可能损坏）。'],
      ]) {
        await pickFile(page, file(name, bytes));
        await page.getByTestId('file-strip').getByText(name, { exact: true }).waitFor();
        assert.equal((await settle(page)).alert, text, name);
      }
      await pickFile(page, file('content.7z', readFileSync(join(work, 'content.7z'))));
      await page.getByTestId('file-strip').getByText('content.7z', { exact: true }).waitFor();
      assert.equal((await settle(page)).rows.length, 2);
      await choose(page, 'docs/hello.txt');
      await lastSlot(page).getByText('该条目已加密，无法预览（暂不支持输入密码）。请选择其他条目。').waitFor();
      await pickFile(page, file('docs.tar', readFileSync(join(work, 'docs.tar'))));
      await page.getByTestId('file-strip').getByText('docs.tar', { exact: true }).waitFor();
      assert.equal((await settle(page)).rows.length, 2);
    });
  });
});

describe('comic book viewer', () => {
  test('pages show in natural order, a picture entry of a ZIP shows as a picture, a CBZ inside a ZIP as a comic', async () => {
    // Each page is as wide as its place in reading order says, so the order can be read off the decoded pictures.
    const book = await zipOf({
      'p10.png': png(40, 30),
      'info.txt': 'not a page',
      'p2.png': png(30, 30),
      'Cover.PNG': png(10, 30),
      'p1.png': png(20, 30),
    }, 'STORE');
    await withPage(async ({ page }) => {
      await pickFile(page, file('book.cbz', book));
      // Pages decode as they come near the view: walk down the strip.
      // Pages far behind are released again, so each width is read while its page is in view.
      const widths = [];
      for (let i = 0; i < 4; i++) {
        const seen = await page.waitForFunction((n) => {
          document.querySelector(`[data-testid=tiff-frame-${n}]`)?.scrollIntoView();
          return document.querySelector(`[data-testid=tiff-frame-image-${n}]`)?.naturalWidth || false;
        }, i);
        widths.push(await seen.jsonValue());
      }
      assert.deepEqual(widths, [10, 20, 30, 40]);
      assert.equal(await page.locator('.tiff-frame').count(), 4);

      const outer = await zipOf({ 'art/picture.png': png(50, 40), 'comics/book.cbz': book });
      await pickFile(page, file('mixed.zip', outer));
      await page.getByTestId('file-strip').getByText('mixed.zip', { exact: true }).waitFor();
      await settle(page);
      await choose(page, 'art/picture.png');
      await page.locator('.zip-preview [data-testid=image-preview]').waitFor();
      await page.locator('.zip-collapse-bar').first().click();
      await choose(page, 'comics/book.cbz');
      await page.waitForFunction(() => document.querySelector('.zip-preview [data-testid=tiff-frame-image-0]')?.naturalWidth === 10);
    });
  });

  test('a comic of 2,001 pages is refused with its count, and the page stays responsive', async () => {
    const pages = {};
    for (let i = 1; i <= 2001; i++) pages[`page${i}.jpg`] = 'x';
    await withPage(async ({ page }) => {
      await pickFile(page, file('long.cbz', await zipOf(pages, 'STORE')));
      await page.getByRole('alert').getByText('该漫画包含 2001 页，超过安全上限（2000 页）。').waitFor();
      assert.equal(await page.evaluate(() => 1 + 1), 2);
    });
  });
});
