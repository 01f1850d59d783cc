// Prints, for every XLSX workbook of the shared corpus, how the two readers the
// XLSX viewer could stand on fare: exceljs as the viewer used it (the cut
// workbook, the row walk over its cell values) and SheetJS as the viewer uses
// it now (the worker's whole read, bundled from the viewer's own code). Each
// read runs in a worker thread of its own with the viewer's deadline. Per reader:
// how many opened, failed and timed out, the read time, and how much of the
// text LibreOffice shows for the same rows is among the texts shown (recall of
// its words, first 200 rows of every sheet). Two workbooks made at run time join
// the corpus: 60,000 merged ranges, and a data validation over the whole sheet.
//   node bench/sheets-readers.mjs [corpus folder, default ../shared/corpus]
// Set SHEETS_READERS_FORMATS=xlsx,xls to walk other corpus folders too (exceljs reads XLSX only).
import { spawnSync } from 'node:child_process';
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { basename, extname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { Worker } from 'node:worker_threads';

const root = fileURLToPath(new URL('..', import.meta.url));
const web = join(root, 'web');
const corpus = process.argv[2] ?? join(root, '..', 'shared', 'corpus');
const formats = (process.env.SHEETS_READERS_FORMATS || 'xlsx').split(',');
const DEADLINE_MS = 30_000;
const CAP = 200;
const webRequire = createRequire(join(web, 'package.json'));

const work = mkdtempSync(join(tmpdir(), 'velarix-sheets-readers-'));

/** The viewer's reader as the worker runs it, bundled for node. */
async function bundleReader() {
  const { build } = await import(pathToFileURL(webRequire.resolve('vite')).href);
  await build({
    configFile: false,
    root: web,
    logLevel: 'silent',
    ssr: { noExternal: true },
    build: {
      ssr: true,
      outDir: join(work, 'bundle'),
      emptyOutDir: true,
      rollupOptions: {
        input: { reader: join(web, 'viewers/sheets/readWorkbook.ts'), cut: join(web, 'viewers/sheets/sheetCut.ts') },
        output: { format: 'es', entryFileNames: '[name].mjs' },
      },
    },
  });
}

// One read in a worker thread: the shown rows of every sheet, or the failure.
const JOB = `
import { parentPort, workerData } from 'node:worker_threads';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
const { reader, path, bundle, web, cap } = workerData;
const bytes = new Uint8Array(readFileSync(path));
const texts = [];
let t0;
try {
  if (reader === 'sheetjs') {
    const { readWorkbook } = await import(bundle + '/reader.mjs');
    t0 = performance.now();
    for (const sheet of await readWorkbook({ format: 'xlsx', bytes })) for (const row of sheet.rows) texts.push(...row);
  } else {
    const { cutWorkbook } = await import(bundle + '/cut.mjs');
    const ExcelJS = createRequire(web + '/package.json')('exceljs');
    t0 = performance.now();
    const wb = new ExcelJS.Workbook();
    await wb.xlsx.load(await cutWorkbook(bytes, cap));
    // The walk the viewer made: rows numbered up to the cap, values as stored.
    const text = (v) => {
      if (v === null || v === undefined) return '';
      if (typeof v !== 'object') return String(v);
      if (v instanceof Date) return v.toString();
      if (typeof v.error === 'string') return v.error;
      if (Array.isArray(v.richText)) return v.richText.map((r) => r.text ?? '').join('');
      if ('formula' in v || 'sharedFormula' in v) return v.result !== undefined ? text(v.result) : '=' + (v.formula ?? '');
      return 'text' in v ? text(v.text) : '';
    };
    for (const ws of wb.worksheets) ws.eachRow({ includeEmpty: false }, (row, n) => {
      if (n > cap || !Array.isArray(row.values)) return;
      for (const v of row.values) texts.push(text(v));
    });
  }
  parentPort.postMessage({ ok: true, ms: performance.now() - t0, texts });
} catch (err) {
  parentPort.postMessage({ ok: false, ms: t0 === undefined ? 0 : performance.now() - t0, error: String(err?.message ?? err).slice(0, 120) });
}`;

function runJob(reader, path) {
  return new Promise((resolve) => {
    const worker = new Worker(join(work, 'job.mjs'), {
      workerData: { reader, path, bundle: pathToFileURL(join(work, 'bundle')).href, web, cap: CAP },
      resourceLimits: { maxOldGenerationSizeMb: 2048 },
    });
    const timer = setTimeout(() => {
      worker.terminate();
      resolve({ ok: false, timeout: true, ms: DEADLINE_MS, error: 'deadline' });
    }, DEADLINE_MS);
    worker.once('message', (m) => {
      clearTimeout(timer);
      worker.terminate();
      resolve(m);
    });
    worker.once('error', (err) => {
      clearTimeout(timer);
      resolve({ ok: false, ms: 0, error: String(err.message).slice(0, 120) });
    });
  });
}

// Past 64 K characters a cell's words say nothing more here (and a shared-string bomb would not fit one string).
const words = (texts) => texts.flatMap((t) => t.slice(0, 65536).toLowerCase().split(/[^\p{L}\p{N}]+/u).filter(Boolean));

/** The start of a CSV: a workbook of huge texts makes gigabytes of it, of which the first rows are wanted. */
function head(path, bytes = 8 * 1024 * 1024) {
  const fd = openSync(path, 'r');
  try {
    const buf = Buffer.alloc(bytes);
    return buf.subarray(0, readSync(fd, buf, 0, bytes, 0)).toString('utf8');
  } finally {
    closeSync(fd);
  }
}

/** LibreOffice's text of every sheet, first rows only, as words; a file it cannot read gives null. */
function libreOfficeWords(files) {
  const out = join(work, 'lo');
  const profile = pathToFileURL(join(work, 'lo-profile')).href;
  const filter = 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1';
  // One process for all files; it names each sheet's CSV after the file and the sheet.
  const run = spawnSync('soffice', [`-env:UserInstallation=${profile}`, '--headless', '--convert-to', filter, '--outdir', out, ...files], {
    encoding: 'utf8',
    timeout: 30 * 60_000,
  });
  if (run.error) throw new Error(`LibreOffice did not run: ${run.error.message}`);
  const made = existsSync(out) ? readdirSync(out) : [];
  if (made.length === 0) throw new Error('LibreOffice made no CSV at all');
  const result = new Map();
  for (const file of files) {
    const stem = basename(file, extname(file));
    const sheets = made.filter((name) => name.startsWith(`${stem}-`) && name.endsWith('.csv'));
    if (sheets.length === 0) {
      result.set(file, null);
      continue;
    }
    const texts = sheets.flatMap((name) => head(join(out, name)).split('\n').slice(0, CAP));
    result.set(file, words(texts));
  }
  return result;
}

function recall(reference, shown) {
  if (reference.length === 0) return 1;
  const have = new Map();
  for (const w of shown) have.set(w, (have.get(w) ?? 0) + 1);
  let hit = 0;
  for (const w of reference) {
    const n = have.get(w) ?? 0;
    if (n > 0) {
      hit++;
      have.set(w, n - 1);
    }
  }
  return hit / reference.length;
}

/** Workbooks that take exceljs minutes or for ever: many merged ranges, a whole-sheet data validation. */
async function pathological() {
  const JSZip = webRequire('jszip');
  const ns = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
  const rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
  const pkg = 'http://schemas.openxmlformats.org/package/2006/relationships';
  const write = async (name, sheetData, tail) => {
    const zip = new JSZip();
    zip.file('[Content_Types].xml', `<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>`);
    zip.file('_rels/.rels', `<?xml version="1.0"?><Relationships xmlns="${pkg}"><Relationship Id="rId1" Type="${rel}/officeDocument" Target="xl/workbook.xml"/></Relationships>`);
    zip.file('xl/workbook.xml', `<?xml version="1.0"?><workbook xmlns="${ns}" xmlns:r="${rel}"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>`);
    zip.file('xl/_rels/workbook.xml.rels', `<?xml version="1.0"?><Relationships xmlns="${pkg}"><Relationship Id="rId1" Type="${rel}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>`);
    zip.file('xl/worksheets/sheet1.xml', `<?xml version="1.0"?><worksheet xmlns="${ns}"><sheetData>${sheetData}</sheetData>${tail}</worksheet>`);
    const path = join(work, 'made', name);
    writeFileSync(path, await zip.generateAsync({ type: 'nodebuffer', compression: 'DEFLATE' }));
    return path;
  };
  mkdirSync(join(work, 'made'));
  let rows = '';
  let merges = '';
  for (let i = 0; i < 60000; i++) {
    rows += `<row r="${2 * i + 1}"><c r="A${2 * i + 1}" t="inlineStr"><is><t>m${i}</t></is></c></row>`;
    merges += `<mergeCell ref="A${2 * i + 1}:B${2 * i + 2}"/>`;
  }
  return [
    await write('made-60000-merges.xlsx', rows, `<mergeCells count="60000">${merges}</mergeCells>`),
    await write(
      'made-whole-sheet-validation.xlsx',
      '<row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c></row>',
      '<dataValidations count="1"><dataValidation type="list" sqref="A1:XFD1048576"><formula1>"a,b"</formula1></dataValidation></dataValidations>',
    ),
  ];
}

const median = (xs) => (xs.length ? [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] : NaN);

try {
  await bundleReader();
  writeFileSync(join(work, 'job.mjs'), JOB);
  const files = formats
    .flatMap((f) => (existsSync(join(corpus, f)) ? readdirSync(join(corpus, f)).map((n) => join(corpus, f, n)) : []))
    .filter((p) => statSync(p).isFile())
    .sort();
  if (files.length === 0) throw new Error(`no workbooks under ${corpus}`);
  if (formats.includes('xlsx')) files.push(...(await pathological()));
  const reference = libreOfficeWords(files);
  const readers = formats.every((f) => f === 'xlsx') ? ['exceljs', 'sheetjs'] : ['sheetjs'];
  const results = Object.fromEntries(readers.map((r) => [r, new Map()]));
  for (const path of files) {
    for (const r of readers) {
      const x = await runJob(r, path);
      if (process.env.SHEETS_READERS_VERBOSE) console.error(r, basename(path), x.ok ? `ok ${Math.round(x.ms)} ms` : x.error);
      results[r].set(path, x);
    }
  }

  const pad = (s, n) => String(s).padEnd(n);
  console.log(`${files.length} workbooks (${formats.join(', ')}); LibreOffice read ${[...reference.values()].filter(Boolean).length}; deadline ${DEADLINE_MS / 1000} s`);
  console.log(`${pad('reader', 9)}${pad('opened', 8)}${pad('failed', 8)}${pad('timed out', 11)}${pad('median ms', 11)}${pad('max ms', 9)}${pad('median recall', 15)}< 0.9`);
  for (const r of readers) {
    const all = [...results[r].values()];
    const ok = [...results[r]].filter(([, x]) => x.ok);
    const scores = ok.filter(([p]) => reference.get(p)).map(([p, x]) => recall(reference.get(p), words(x.texts)));
    console.log(
      pad(r, 9) +
        pad(ok.length, 8) +
        pad(all.filter((x) => !x.ok && !x.timeout).length, 8) +
        pad(all.filter((x) => x.timeout).length, 11) +
        pad(Math.round(median(ok.map(([, x]) => x.ms))), 11) +
        pad(Math.round(Math.max(...all.map((x) => x.ms))), 9) +
        pad(median(scores).toFixed(3), 15) +
        scores.filter((s) => s < 0.9).length,
    );
  }
  if (readers.length === 2) {
    console.log('\nfiles the readers disagree on (outcome, or recall apart by 0.05 or more):');
    for (const path of files) {
      const [a, b] = readers.map((r) => results[r].get(path));
      const ref = reference.get(path);
      const ra = a.ok && ref ? recall(ref, words(a.texts)) : null;
      const rb = b.ok && ref ? recall(ref, words(b.texts)) : null;
      const state = (x, rc) => (x.ok ? `ok${rc === null ? '' : ` ${rc.toFixed(2)}`}` : x.timeout ? 'TIMEOUT' : `failed (${x.error})`);
      if (a.ok !== b.ok || !!a.timeout !== !!b.timeout || (ra !== null && rb !== null && Math.abs(ra - rb) >= 0.05)) {
        console.log(`  ${basename(path)}: ${readers[0]} ${state(a, ra)}; ${readers[1]} ${state(b, rb)}; LibreOffice ${ref ? 'read it' : 'could not read it'}`);
      }
    }
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
