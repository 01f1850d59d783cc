// Prints, for a 20 MB XLSX (300,000 rows x 10 columns), a 25 MB XLS and an
// XLSB of 300,000 rows built at run time: time from the file chosen to the
// table painted in chromium and the peak JS heap of the page (its own thread:
// the workbook worker's heap is not in it), beside the library alone reading
// the whole file in node (time and peak resident memory).
// With SHEETS_BEFORE_SERVE naming another build's velarix-serve (for example
// one built from the branch point), that build is measured in the same run and
// printed beside this one.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, openPage, pickFile, startServer } from '../web/e2e/harness.mjs';
import { writeBigXls, writeBigXlsb, writeBigXlsx } from './sheets-fixtures.mjs';

const RUNS = Number(process.env.SHEETS_BENCH_RUNS || 3);
const MB = 1024 * 1024;
const fixtures = fileURLToPath(new URL('./sheets-fixtures.mjs', import.meta.url));

const SHEETJS_ALONE = `
    const XLSX = await importWeb('@e965/xlsx');
    const wb = XLSX.read(readFileSync(path), { type: 'buffer' });
    for (const name of wb.SheetNames) {
      const range = XLSX.utils.decode_range(wb.Sheets[name]['!ref']);
      range.e.r = Math.min(range.e.r, range.s.r + 199);
      XLSX.utils.sheet_to_json(wb.Sheets[name], { header: 1, raw: false, defval: '', blankrows: false, range });
    }`;

// The library alone, in a fresh node process each time so peak RSS belongs to one read.
const LIBRARY_ALONE = {
  xlsx: `
    const XLSX = await importWeb('@e965/xlsx');
    const wb = XLSX.read(readFileSync(path), { type: 'buffer', dense: true, cellNF: true, cellHTML: false, sheetStubs: true });
    let n = 0;
    for (const name of wb.SheetNames) for (const row of wb.Sheets[name]['!data'] ?? []) if (row) n++;`,
  xls: SHEETJS_ALONE,
  xlsb: SHEETJS_ALONE,
};

function libraryAlone(kind, path) {
  const script = `
    import { readFileSync } from 'node:fs';
    import { importWeb } from ${JSON.stringify(fixtures)};
    const path = ${JSON.stringify(path)};
    const t0 = performance.now();
    ${LIBRARY_ALONE[kind]}
    const ms = performance.now() - t0;
    console.log(JSON.stringify({ ms, maxRss: process.resourceUsage().maxRSS * 1024 }));`;
  const out = spawnSync(process.execPath, ['--max-old-space-size=8192', '--input-type=module', '-e', script], { encoding: 'utf8' });
  if (out.status !== 0) throw new Error(out.stderr);
  return JSON.parse(out.stdout.trim().split('\n').at(-1));
}

async function inBrowser(origin, browser, path) {
  const { page, context } = await openPage(browser, origin);
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  let peak = 0;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      const { metrics } = await cdp.send('Performance.getMetrics');
      peak = Math.max(peak, metrics.find((m) => m.name === 'JSHeapUsedSize')?.value ?? 0);
      await new Promise((r) => setTimeout(r, 50));
    }
  })();
  const t0 = Date.now();
  await pickFile(page, path);
  await page.locator('.xlsx-table td, [role=alert]').first().waitFor({ timeout: 600_000 });
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const ms = Date.now() - t0;
  const alert = await page.getByRole('alert').count();
  sampling = false;
  await sampler;
  await context.close();
  if (alert) throw new Error(`${path}: the viewer showed a failure`);
  return { ms, peak };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const dir = mkdtempSync(join(tmpdir(), 'velarix-sheets-bench-'));
const before = process.env.SHEETS_BEFORE_SERVE;
const servers = [['after (this build)', await startServer()]];
if (before) servers.unshift(['before (reference build)', await startServer(before)]);
const browser = await launchBrowser();
const cell = (text) => text.padEnd(28);
try {
  const books = [
    ['xlsx', await writeBigXlsx(dir)],
    ['xls', await writeBigXls(dir)],
    ['xlsb', await writeBigXlsb(dir)],
  ];
  for (const [kind, book] of books) {
    const runs = servers.map(() => []);
    const alone = [];
    for (let i = 0; i < RUNS; i++) {
      for (const [s, [, server]] of servers.entries()) runs[s].push(await inBrowser(server.origin, browser, book.path));
      alone.push(libraryAlone(kind, book.path));
    }
    const ms = runs.map((r) => median(r.map((x) => x.ms)));
    const peak = runs.map((r) => Math.max(...r.map((x) => x.peak)));
    const aloneMs = median(alone.map((r) => r.ms));
    console.log(
      `${kind.toUpperCase()} ${(book.size / MB).toFixed(1)} MB, ${book.rows} rows x 10 columns (${RUNS} runs, medians):\n` +
        `  ${cell('')}${servers.map(([name]) => cell(name)).join('')}\n` +
        `  ${cell('chosen -> table painted')}${ms.map((v) => cell(`${v} ms`)).join('')}\n` +
        `  ${cell('peak JS heap of the page')}${peak.map((v) => cell(`${(v / MB).toFixed(0)} MB`)).join('')}\n` +
        (ms.length > 1 ? `  speed-up before / after: ${(ms[0] / ms[1]).toFixed(1)}x\n` : '') +
        `  library alone in node, whole read + rows: ${Math.round(aloneMs)} ms, peak RSS ${(Math.max(...alone.map((r) => r.maxRss)) / MB).toFixed(0)} MB\n` +
        `  ratio this build / library alone: ${(ms.at(-1) / aloneMs).toFixed(2)}`,
    );
  }
} finally {
  await browser.close();
  for (const [, server] of servers) await server.stop();
  rmSync(dir, { recursive: true, force: true });
}
