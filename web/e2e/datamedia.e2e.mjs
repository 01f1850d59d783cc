// Data files, fonts, audio and video in chromium, checked against independent readers:
// sqlite3 for databases, hyparquet for Parquet, fontTools for fonts, ffmpeg for media.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { closeSync, existsSync, mkdtempSync, openSync, readFileSync, readdirSync, rmSync, writeFileSync, ftruncateSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join, resolve } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { parquetMetadata, parquetReadObjects, parquetSchema } from 'hyparquet';
import { compressors } from 'hyparquet-compressors';
import { pickFile, useBrowser } from './harness.mjs';

const DATA_UNREADABLE = '无法解析此数据文件（可能已损坏）。';
const SQLITE_ENCRYPTED = '数据库已加密，暂不支持';
const PARQUET_ENCRYPTED = 'Parquet 文件已加密，暂不支持';
const PARQUET_TOO_LARGE = /^该 Parquet 文件解压后约 .+，超过安全上限（512\.0 MB），已停止读取。$/;
const FONT_UNREADABLE = '无法解析此字体文件（可能已损坏，或为不支持的字体格式）。';
const REMUX_NOTICE = '该文件为裸 ADTS AAC 流（无 MP4 容器），已在本机转封装后交给播放器。';
const REMUX_FAILED = '无法解析该音频文件（ADTS 转封装失败，数据可能不完整）。';
const AUDIO_UNDECODABLE = '浏览器无法解码该音频（编码不受支持，或裸 ADTS 流数据不完整）。';
const TABLES_SQL = "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'";

const corpus = resolve(process.env.VELARIX_CORPUS ?? join(fileURLToPath(new URL('.', import.meta.url)), '../../../shared/corpus'));
const corpusFiles = (dir, pattern) =>
  existsSync(join(corpus, dir))
    ? readdirSync(join(corpus, dir))
        .filter((name) => pattern.test(name))
        .sort()
        .map((name) => join(corpus, dir, name))
    : [];

const { withPage } = useBrowser({ before, after, assert });
const scratch = mkdtempSync(join(tmpdir(), 'velarix-datamedia-'));
after(() => rmSync(scratch, { recursive: true, force: true }));

const US = '\x1f';
const RS = '\x1e';

function sqlite(file, sql) {
  const out = execFileSync('sqlite3', ['-batch', '-noheader', '-separator', US, '-newline', RS, file, sql], {
    encoding: 'utf8',
    maxBuffer: 1 << 28,
  });
  return out
    .split(RS)
    .slice(0, -1)
    .map((line) => line.split(US));
}

const quote = (name) => `"${name.replaceAll('"', '""')}"`;

/**
 * What each cell of `SELECT * FROM table LIMIT 200` must show, computed by sqlite3 itself:
 * integers in full, text as stored, NULL, blobs as hex (compared with our decimal bytes), reals as %.17g.
 */
function expectedTable(file, table) {
  const columns = sqlite(file, `SELECT name FROM pragma_table_info(${"'" + table.replaceAll("'", "''") + "'"})`).map((r) => r[0]);
  const cells = columns
    .map((c) => {
      const q = quote(c);
      return `CASE typeof(${q}) WHEN 'null' THEN 'N:' WHEN 'integer' THEN 'I:' || ${q} WHEN 'text' THEN 'T:' || ${q} WHEN 'real' THEN 'R:' || printf('%.17g', ${q}) ELSE 'B:' || hex(${q}) END`;
    })
    .join(', ');
  const rows = columns.length ? sqlite(file, `SELECT ${cells} FROM ${quote(table)} LIMIT 200`) : [];
  return { columns, rows };
}

function cellMatches(shown, expected) {
  const kind = expected.slice(0, 2);
  const value = expected.slice(2);
  if (kind === 'N:') return shown === 'NULL';
  if (kind === 'I:') return shown === value;
  // Long values are cut at 10,000 characters (blobs at 1,000 bytes) and end with "…".
  if (kind === 'T:') return shown === value || (value.length > 10_000 && shown === `${value.slice(0, 10_000)}…`);
  // sqlite3's printf carries at most 16 significant digits; ours is the shortest exact form.
  if (kind === 'R:') return Math.abs(Number(shown) - Number(value)) <= Math.abs(Number(value)) * 1e-15;
  const cut = shown.endsWith(',…');
  const list = cut ? shown.slice(0, -2) : shown;
  const hex = list === '' ? '' : list.split(',').map((b) => Number(b).toString(16).padStart(2, '0').toUpperCase()).join('');
  return cut ? hex.length === 2000 && value.length > 2000 && value.startsWith(hex) : hex === value;
}

async function shownTable(page) {
  return page.locator('.data-viewer .xlsx-table').evaluate((table) => ({
    columns: Array.from(table.querySelectorAll('thead th'), (th) => th.textContent),
    rows: Array.from(table.querySelectorAll('tbody tr'), (tr) => Array.from(tr.cells, (td) => td.textContent)),
  }));
}

function assertTable(shown, expected, label) {
  assert.deepEqual(shown.columns, expected.columns, `${label}: columns`);
  assert.equal(shown.rows.length, expected.rows.length, `${label}: rows`);
  shown.rows.forEach((row, r) =>
    row.forEach((cell, c) => assert.ok(cellMatches(cell, expected.rows[r][c]), `${label}: row ${r} column ${c}: ${cell.slice(0, 80)} vs ${expected.rows[r][c].slice(0, 80)}`)),
  );
}

const sqliteFiles = corpusFiles('sqlite', /\.(sqlite3?|db)$/i).filter((f) => !/sqlcipher/i.test(f));

describe('SQLite in the data viewer, against sqlite3', () => {
  for (const file of sqliteFiles) {
    test(basename(file), async () => {
      const tables = sqlite(file, TABLES_SQL).map((r) => r[0]);
      // The shell sends .db files to the data viewer by their leading bytes.
      await withPage(async ({ page }) => {
        await pickFile(page, file);
        await page.locator('.data-viewer .viewer-meta', { hasText: `数据库表 ${tables.length} 个` }).waitFor();
        assert.equal(await page.locator('.data-tabs button.active').textContent(), 'SQLite');
        assert.deepEqual(await page.locator('.sql-tables button').allTextContents(), tables);
        for (const [k, table] of tables.slice(0, 3).entries()) {
          if (k > 0) await page.locator('.sql-tables button').nth(k).click();
          await page.locator('.sql-tables button.active', { hasText: table }).waitFor();
          const expected = expectedTable(file, table);
          if (expected.rows.length === 0) {
            await page.waitForFunction(() => !document.querySelector('.data-viewer .xlsx-table'));
            continue;
          }
          await page.locator('.data-viewer .xlsx-table thead th').first().waitFor();
          await page.waitForFunction(
            (n) => document.querySelectorAll('.data-viewer .xlsx-table tbody tr').length === n,
            expected.rows.length,
          );
          assertTable(await shownTable(page), expected, `${basename(file)} ${table}`);
        }
      });
    });
  }

  test('awkward names, big integers, blobs, empty and failing tables', async () => {
    const db = join(scratch, 'odd.sqlite');
    execFileSync('sqlite3', [
      db,
      `CREATE TABLE "a""b" (x); INSERT INTO "a""b" VALUES (9007199254740993), (-9223372036854775808), (x'0102ff'), (x''), ('<b>x</b>'), (''), (NULL), (0.1), (1e300);
       CREATE TABLE "" (y); INSERT INTO "" VALUES ('empty name');
       CREATE TABLE "名 称 表" (z); INSERT INTO "名 称 表" VALUES ('中文');
       CREATE TABLE empty (q);
       CREATE VIEW v AS SELECT 1;
       CREATE TABLE sqlitex (w); INSERT INTO sqlitex VALUES (1);`,
    ]);
    await withPage(async ({ page }) => {
      await pickFile(page, db);
      await page.locator('.data-viewer .viewer-meta', { hasText: '数据库表 4 个 · 预览前 200 行 · 只读' }).waitFor();
      assert.deepEqual(await page.locator('.sql-tables button').allTextContents(), ['a"b', '', '名 称 表', 'empty']);
      await page.locator('.data-viewer .xlsx-table tbody tr').first().waitFor();
      const first = await shownTable(page);
      assert.deepEqual(first.columns, ['x']);
      assert.deepEqual(
        first.rows.map((r) => r[0]),
        ['9007199254740993', '-9223372036854775808', '1,2,255', '', '<b>x</b>', '', 'NULL', '0.1', '1e+300'],
      );
      assert.equal(await page.locator('.data-viewer .xlsx-table b').count(), 0);
      await page.locator('.sql-tables button').nth(1).click();
      await page.locator('.data-viewer .xlsx-table td', { hasText: 'empty name' }).waitFor();
      await page.locator('.sql-tables button').nth(2).click();
      await page.locator('.data-viewer .xlsx-table td', { hasText: '中文' }).waitFor();
      await page.locator('.sql-tables button').nth(3).click();
      await page.locator('.sql-tables button.active', { hasText: 'empty' }).waitFor();
      assert.equal(await page.locator('.data-viewer .xlsx-table').count(), 0);
      assert.equal(await page.locator('.sql-tables button[aria-pressed=true]').textContent(), 'empty');
    });
  });

  test('an encrypted database says so', async () => {
    const keyed = corpusFiles('sqlite', /sqlcipher/i)[0];
    assert.ok(keyed, 'a SQLCipher database in the corpus');
    await withPage(async ({ page }) => {
      await pickFile(page, keyed);
      await page.getByRole('alert').filter({ hasText: SQLITE_ENCRYPTED }).waitFor();
    });
  });

  test('generated columns are named and marked, never computed: an 8 KB file stays small', async () => {
    const db = join(scratch, 'generated.sqlite');
    // The schema is written after the rows, as a hostile file is made; each b would be 900 MB.
    execFileSync('sqlite3', [
      db,
      `CREATE TABLE t (a); INSERT INTO t SELECT value FROM generate_series(1, 300); PRAGMA writable_schema=ON;
       UPDATE sqlite_master SET sql = 'CREATE TABLE t (a, b BLOB AS (zeroblob(900000000)) VIRTUAL)' WHERE name = 't';`,
    ]);
    await withPage(async ({ page }) => {
      await pickFile(page, db);
      await page.locator('.data-viewer .xlsx-table tbody tr').nth(199).waitFor();
      const shown = await shownTable(page);
      assert.deepEqual(shown.columns, ['a', 'b生成列']);
      assert.equal(shown.rows.length, 200);
      assert.deepEqual(shown.rows[0], ['1', '']);
      assert.ok(shown.rows.every((row) => row[1] === ''));
    });
  });

  test('a damaged database fails plainly and the next file opens', async () => {
    const db = join(scratch, 'damaged.sqlite');
    execFileSync('sqlite3', [db, "CREATE TABLE t (x); INSERT INTO t SELECT hex(randomblob(200)) FROM generate_series(1, 2000);"]);
    const bytes = readFileSync(db);
    // Leave the header, scribble over every page after the first.
    for (let i = 4096; i < bytes.length; i++) bytes[i] = (i * 131) & 0xff;
    writeFileSync(db, bytes);
    await withPage(async ({ page }) => {
      await pickFile(page, db);
      await page.getByRole('alert').filter({ hasText: DATA_UNREADABLE }).waitFor();
      await pickFile(page, sqliteFiles[0] ?? db);
      if (sqliteFiles[0]) await page.locator('.sql-tables button').first().waitFor();
    });
  });

  test('a 250 MB database opens; a 250 MB Parquet file is refused before reading', async () => {
    const big = join(scratch, 'big.sqlite');
    execFileSync('sqlite3', [
      big,
      'PRAGMA page_size=65536; CREATE TABLE filler (b); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) INSERT INTO filler SELECT zeroblob(1048000) FROM n; CREATE TABLE small (k); INSERT INTO small VALUES (42);',
    ]);
    const parquet = join(scratch, 'big.parquet');
    const fd = openSync(parquet, 'w');
    ftruncateSync(fd, 250 * 1024 * 1024);
    closeSync(fd);
    await withPage(async ({ page }) => {
      await pickFile(page, big);
      await page.locator('.sql-tables button', { hasText: 'small' }).waitFor({ timeout: 120_000 });
      // 200 rows of megabyte blobs: each cell lists its first 1000 bytes.
      await page.locator('.data-viewer .xlsx-table tbody tr').nth(199).waitFor();
      assert.equal(await page.locator('.data-viewer .xlsx-table td').first().textContent(), `${new Array(1000).fill(0).join(',')},…`);
      await page.locator('.sql-tables button', { hasText: 'small' }).click();
      await page.locator('.data-viewer .xlsx-table td', { hasText: '42' }).waitFor();
      await pickFile(page, parquet);
      await page
        .getByRole('alert')
        .filter({ hasText: '该 Parquet 文件超过安全预览上限（200 MB）。请先拆分，或在桌面应用中另存为更小的文件后再试。' })
        .waitFor({ timeout: 60_000 });
    });
  });
});

const parquetFiles = corpusFiles('parquet', /\.parquet$/i);

async function parquetReference(file) {
  const buf = readFileSync(file);
  const ab = buf.buffer.slice(buf.byteOffset, buf.byteOffset + buf.byteLength);
  try {
    const metadata = parquetMetadata(ab);
    const columns = parquetSchema(metadata).children.map((c) => c.element.name);
    const rows = await parquetReadObjects({ file: ab, metadata, rowEnd: 100, compressors });
    return { columns, rows };
  } catch {
    return null;
  }
}

function plainText(value) {
  if (value === null || value === undefined) return 'NULL';
  if (typeof value === 'string') return value;
  if (typeof value === 'number') return Object.is(value, -0) ? '-0' : String(value);
  if (typeof value === 'bigint' || typeof value === 'boolean') return String(value);
  return undefined; // structured values: their text is the viewer's own choice
}

describe('Parquet in the data viewer, against hyparquet', () => {
  for (const file of parquetFiles) {
    test(basename(file), async () => {
      const reference = await parquetReference(file);
      await withPage(async ({ page }) => {
        await pickFile(page, file);
        if (reference === null) {
          // Not readable by the reference either: encrypted, or past the inflate budget; each says so.
          const encrypted = readFileSync(file).subarray(0, 4).toString('latin1') === 'PARE';
          const alert = page.getByRole('alert').filter({ hasText: encrypted ? PARQUET_ENCRYPTED : PARQUET_TOO_LARGE });
          await alert.waitFor({ timeout: 60_000 });
          return;
        }
        await page.locator('.data-viewer .viewer-meta', { hasText: `列 ${reference.columns.length} 个 · 预览前 100 行 · 只读` }).waitFor();
        await page.locator('.data-viewer .xlsx-table').waitFor();
        const shown = await shownTable(page);
        assert.deepEqual(shown.columns, reference.columns);
        assert.equal(shown.rows.length, Math.min(100, reference.rows.length));
        shown.rows.forEach((row, r) =>
          reference.columns.forEach((name, c) => {
            const text = plainText(reference.rows[r][name]);
            if (text !== undefined) assert.equal(row[c], text, `row ${r} column ${name}`);
          }),
        );
      });
    });
  }

  test('a Parquet file named .dat is read as Parquet, by its magic', async () => {
    const source = parquetFiles.find((f) => basename(f) === 'alltypes_plain.parquet');
    assert.ok(source, 'alltypes_plain.parquet in the corpus');
    const reference = await parquetReference(source);
    await withPage(async ({ page }) => {
      await pickFile(page, { name: 'x.dat', mimeType: 'application/octet-stream', buffer: readFileSync(source) });
      await page.locator('.data-viewer .xlsx-table').waitFor();
      assert.equal(await page.locator('.data-tabs button.active').textContent(), 'Parquet');
      assert.deepEqual((await shownTable(page)).columns, reference.columns);
    });
  });

  test('the values of large_string_map inflate past the budget: it says so, not damaged', async () => {
    const source = parquetFiles.find((f) => basename(f) === 'large_string_map.brotli.parquet');
    assert.ok(source, 'large_string_map.brotli.parquet in the corpus');
    await withPage(async ({ page }) => {
      await pickFile(page, source);
      const alert = page.getByRole('alert');
      await alert.waitFor();
      assert.equal(await alert.textContent(), '该 Parquet 文件解压后约 2.00 GB，超过安全上限（512.0 MB），已停止读取。');
    });
  });

  test('a footer pointing outside the file fails plainly', async () => {
    if (!parquetFiles[0]) return;
    const bytes = Buffer.from(readFileSync(parquetFiles[0]));
    bytes.writeUInt32LE(0x7fffff00, bytes.length - 8);
    await withPage(async ({ page }) => {
      await pickFile(page, { name: 'footer.parquet', mimeType: 'application/octet-stream', buffer: bytes });
      await page.getByRole('alert').filter({ hasText: DATA_UNREADABLE }).waitFor();
    });
  });
});

// Large reference figures come from fontTools, never from our own reader.
function fontFacts(file) {
  const script = [
    'import sys, json',
    'from fontTools.ttLib import TTFont',
    'try:',
    '    f = TTFont(sys.argv[1])',
    '    print(json.dumps({"name": f["name"].getDebugName(4), "glyphs": len(f.getGlyphOrder())}))',
    'except Exception:',
    '    print("null")',
  ].join('\n');
  const out = spawnSync('/usr/bin/python3', ['-c', script, file], { encoding: 'utf8' });
  return out.status === 0 ? JSON.parse(out.stdout) : null;
}

describe('fonts, against fontTools', () => {
  for (const file of corpusFiles('font', /\.(ttf|otf|woff2?|ttc)$/i)) {
    test(basename(file), async () => {
      const facts = fontFacts(file);
      await withPage(async ({ page }) => {
        const facesBefore = await page.evaluate(() => document.fonts.size);
        await pickFile(page, file);
        if (facts === null) {
          await page.getByRole('alert').filter({ hasText: FONT_UNREADABLE }).waitFor({ timeout: 60_000 });
          return;
        }
        await page.locator('.font-viewer .font-meta', { hasText: '字形数' }).waitFor({ timeout: 60_000 });
        assert.equal(await page.locator('.font-viewer .font-name').textContent(), facts.name);
        assert.equal(await page.locator('.font-viewer .font-meta').textContent(), `字形数: ${facts.glyphs}`);
        // The sample lines are drawn: the canvas holds ink of the dark backdrop's colour.
        const ink = await page.locator('[data-testid=font-sample]').evaluate((canvas) => {
          const ctx = canvas.getContext('2d');
          const { data } = ctx.getImageData(0, 0, canvas.width, canvas.height);
          let white = 0;
          for (let i = 0; i < data.length; i += 4) if (data[i] > 200 && data[i + 1] > 200 && data[i + 2] > 200) white++;
          return white;
        });
        assert.ok(ink > 100, `ink pixels: ${ink}`);
        // Read for its outlines only: nothing is added to the page's font set.
        assert.equal(await page.evaluate(() => document.fonts.size), facesBefore);
      });
    });
  }

  test('a font collection and a WOFF2 inflating past the ceiling both fail plainly', async () => {
    const ttc = Buffer.alloc(64);
    ttc.write('ttcf', 0, 'latin1');
    // A WOFF2 directory claiming a 100 MB glyf table.
    const woff2 = Buffer.alloc(64);
    woff2.write('wOF2', 0, 'latin1');
    woff2.writeUInt32BE(0x00010000, 4);
    woff2.writeUInt32BE(64, 8);
    woff2.writeUInt16BE(1, 12);
    woff2.writeUInt32BE(100 << 20, 16);
    woff2.writeUInt32BE(4, 20);
    woff2.set([10 | (3 << 6), 0x82, 0xa0, 0x80, 0x80, 0x00], 48); // glyf, not transformed, 100 MB
    await withPage(async ({ page }) => {
      await pickFile(page, { name: 'set.ttc', mimeType: 'application/octet-stream', buffer: ttc });
      await page.getByRole('alert').filter({ hasText: FONT_UNREADABLE }).waitFor();
      await pickFile(page, { name: 'bomb.woff2', mimeType: 'application/octet-stream', buffer: woff2 });
      await page.locator('.font-viewer').getByRole('alert').filter({ hasText: FONT_UNREADABLE }).waitFor();
    });
  });
});

const haveFfmpeg = spawnSync('ffmpeg', ['-version']).status === 0;

function ffmpeg(args, out) {
  execFileSync('ffmpeg', ['-v', 'error', '-y', ...args, out]);
  return out;
}

/** Waits for the audio element to be able to play, or for a failure sentence; returns which. */
async function audioOutcome(page) {
  await page.waitForFunction(
    () => {
      const audio = document.querySelector('[data-testid=audio-preview]');
      return (audio && audio.readyState >= 3) || document.querySelector('.media-viewer [role=alert]');
    },
    undefined,
    { timeout: 30_000 },
  );
  return page.evaluate(() => document.querySelector('.media-viewer [role=alert]')?.textContent ?? 'canplay');
}

describe('audio', () => {
  for (const file of corpusFiles('audio', /\.(mp3|wav|flac|ogg|aac|m4a|m4b)$/i)) {
    test(basename(file), async () => {
      await withPage(async ({ page }) => {
        await pickFile(page, file);
        const outcome = await audioOutcome(page);
        assert.ok(outcome === 'canplay' || outcome === AUDIO_UNDECODABLE, outcome);
        if (/\.aac$/i.test(file)) assert.equal(await page.getByTestId('audio-remux-notice').textContent(), REMUX_NOTICE);
        else assert.equal(await page.getByTestId('audio-remux-notice').count(), 0);
      });
    });
  }

  test('a bare ADTS stream is remuxed and plays; garbage behind a valid header fails; the next file plays', { skip: !haveFfmpeg }, async () => {
    const aac = ffmpeg(['-f', 'lavfi', '-i', 'sine=frequency=440:duration=1', '-c:a', 'aac', '-f', 'adts'], join(scratch, 'tone.aac'));
    const garbage = Buffer.alloc(1500, 0x11);
    garbage.set([0xff, 0xf1, 0x50, 0x80, 0xff, 0xff, 0xfc]);
    await withPage(async ({ page }) => {
      await pickFile(page, aac);
      assert.equal(await audioOutcome(page), 'canplay');
      assert.equal(await page.getByTestId('audio-remux-notice').textContent(), REMUX_NOTICE);
      await pickFile(page, { name: 'junk.aac', mimeType: 'audio/aac', buffer: garbage });
      await page.getByRole('alert').filter({ hasText: REMUX_FAILED }).waitFor();
      await pickFile(page, aac);
      assert.equal(await audioOutcome(page), 'canplay');
    });
  });
});

describe('video', () => {
  for (const file of corpusFiles('video', /\.(mp4|webm|mov|m4v|mkv|avi)$/i)) {
    test(basename(file), async () => {
      const ext = file.slice(file.lastIndexOf('.') + 1).toUpperCase();
      await withPage(async ({ page }) => {
        await pickFile(page, file);
        await page.waitForFunction(
          () => (document.querySelector('[data-testid=video-preview]')?.readyState ?? 0) >= 1 || document.querySelector('.media-viewer [role=alert]'),
          undefined,
          { timeout: 30_000 },
        );
        const alert = await page.locator('.media-viewer [role=alert]').count();
        if (alert) assert.equal(await page.locator('.media-viewer [role=alert]').textContent(), `该视频格式（${ext}）浏览器不支持播放。`);
      });
    });
  }

  test('a portrait video refits from the placeholder to its own size; an undecodable AVI names its format', { skip: !haveFfmpeg }, async () => {
    const webm = ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=180x320:rate=10:duration=1', '-c:v', 'libvpx-vp9', '-b:v', '200k'], join(scratch, 'portrait.webm'));
    const avi = ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=64x48:rate=5:duration=1', '-c:v', 'msvideo1'], join(scratch, 'old.avi'));
    await withPage(async ({ page }) => {
      await pickFile(page, webm);
      const video = page.getByTestId('video-preview');
      await page.waitForFunction(() => document.querySelector('[data-testid=video-preview]')?.getAttribute('height') === '320');
      assert.equal(await video.getAttribute('width'), '180');
      const transform = await page.getByTestId('video-content').evaluate((el) => el.style.transform);
      assert.match(transform, /scale/);
      await pickFile(page, avi);
      await page.getByRole('alert').filter({ hasText: '该视频格式（AVI）浏览器不支持播放。' }).waitFor({ timeout: 30_000 });
      assert.equal(await page.getByTestId('video-canvas').count(), 1);
    });
  });
});
