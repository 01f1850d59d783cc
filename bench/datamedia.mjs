// Prints timings for the data and media work, each beside a reference doing the same job.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const web = resolve(fileURLToPath(new URL('../web/', import.meta.url)));
const require = createRequire(join(web, 'package.json'));
const fromWeb = (path) => import(pathToFileURL(join(web, 'node_modules', path)).href);
const { parquetMetadata, parquetRead } = await fromWeb('hyparquet/src/index.js');
const { compressors } = await fromWeb('hyparquet-compressors/src/index.js');
const scratch = mkdtempSync(join(tmpdir(), 'velarix-bench-dm-'));
const corpus = resolve(process.env.VELARIX_CORPUS ?? join(web, '../../shared/corpus'));
const ms = (t) => `${t.toFixed(1)} ms`;
const MB = 1024 * 1024;

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

async function timed(fn, runs = 5) {
  const all = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    await fn();
    all.push(performance.now() - t0);
  }
  return median(all);
}

/** The remux module, compiled from its TypeScript source for node. */
async function loadAdts() {
  const ts = require('typescript');
  const source = readFileSync(join(web, 'viewers/media/adts.ts'), 'utf8');
  const out = ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } });
  const file = join(scratch, 'adts.mjs');
  writeFileSync(file, out.outputText);
  return import(pathToFileURL(file).href);
}

async function parquetBench() {
  const files = readdirSync(join(corpus, 'parquet'))
    .map((name) => join(corpus, 'parquet', name))
    .filter((f) => /tiny_pages/.test(f));
  for (const file of files) {
    const buf = readFileSync(file);
    const ab = buf.buffer.slice(buf.byteOffset, buf.byteOffset + buf.byteLength);
    const metadata = parquetMetadata(ab);
    const rows = Number(metadata.num_rows);
    const first = await timed(() => parquetRead({ file: ab, metadata, rowStart: 0, rowEnd: 100, compressors, onComplete: () => {} }));
    const all = await timed(() => parquetRead({ file: ab, metadata, compressors, onComplete: () => {} }));
    console.log(`parquet ${file.split('/').pop()} (${(buf.length / 1024).toFixed(0)} KB, ${rows} rows):`);
    console.log(`  first 100 rows ${ms(first)}; every row (decode-all) ${ms(all)}; ratio all/first ${(all / first).toFixed(1)}`);
  }
}

async function sqliteBench() {
  const db = join(scratch, 'big.sqlite');
  execFileSync('sqlite3', [
    db,
    `PRAGMA page_size=4096; CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, amount REAL, note TEXT);
     WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000)
     INSERT INTO t SELECT i, 'name ' || i, i * 0.25, hex(randomblob(100)) FROM n;
     CREATE TABLE other (k); INSERT INTO other VALUES (1);`,
  ]);
  const size = statSync(db).size;
  const initSqlJs = require('sql.js');
  const SQL = await initSqlJs();
  const list = "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'";
  const preview = 'SELECT * FROM "t" LIMIT 200';
  const ours = await timed(async () => {
    const bytes = new Uint8Array(readFileSync(db));
    const d = new SQL.Database(bytes);
    d.exec(list);
    d.exec(preview);
    d.close();
  }, 3);
  const reference = await timed(() => execFileSync('sqlite3', [db, list, preview], { maxBuffer: 1 << 26 }), 3);
  console.log(`sqlite ${(size / MB).toFixed(0)} MB database, table list + 200 rows (read from disk included):`);
  console.log(`  sql.js ${ms(ours)}; sqlite3 command ${ms(reference)}; ratio ${(ours / reference).toFixed(1)}`);
}

async function adtsBench() {
  const { remuxAdtsToM4a } = await loadAdts();
  const seed = join(scratch, 'seed.aac');
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'sine=frequency=440:duration=60', '-ac', '2', '-c:a', 'aac', '-b:a', '256k', '-f', 'adts', seed]);
  const one = readFileSync(seed);
  const copies = Math.ceil((100 * MB) / one.length);
  const stream = Buffer.concat(new Array(copies).fill(one));
  const input = join(scratch, 'big.aac');
  writeFileSync(input, stream);
  const data = new Uint8Array(stream.buffer, stream.byteOffset, stream.byteLength);
  globalThis.gc?.();
  const before = process.memoryUsage().arrayBuffers;
  let peak = 0;
  const ours = await timed(() => {
    const { bytes } = remuxAdtsToM4a(data);
    peak = Math.max(peak, process.memoryUsage().arrayBuffers - before);
    return bytes.length;
  }, 3);
  const reference = await timed(() => execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', input, '-c', 'copy', join(scratch, 'ref.m4a')]), 3);
  console.log(`adts ${(stream.length / MB).toFixed(0)} MB stream to M4A:`);
  console.log(`  remux ${ms(ours)} (${((stream.length / MB) / (ours / 1000)).toFixed(0)} MB/s); ffmpeg -c copy ${ms(reference)}; ratio ffmpeg/ours ${(reference / ours).toFixed(1)}`);
  console.log(`  extra array-buffer memory at the end of a remux: ${(peak / MB).toFixed(0)} MB for ${(stream.length / MB).toFixed(0)} MB in (one output copy)`);
}

try {
  await parquetBench();
  await sqliteBench();
  await adtsBench();
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
