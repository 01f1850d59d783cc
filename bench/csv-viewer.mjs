// Prints: ms from a large CSV chosen to its first rows painted in the table, beside the
// reference: `head` reading the file's first 201 lines (the records span two lines each,
// so this covers them), read by node and split by a bare parser.
// usage: node bench/csv-viewer.mjs FILE.csv
import { spawnSync } from 'node:child_process';
import { statSync } from 'node:fs';
import { launchBrowser, median, startBuilds, timedPage } from './page-timing.mjs';

const [file] = process.argv.slice(2);
const RUNS = Number(process.env.RUNS ?? 3);
/** A bare RFC 4180 parser: fields, quotes, doubled quotes, line breaks in quotes; nothing else. */
function bareParse(text, limit) {
  const rows = [];
  let row = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < text.length && rows.length < limit; i++) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') (field += '"'), i++;
      else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"') quoted = true;
    else if (c === ',') row.push(field), (field = '');
    else if (c === '\n') row.push(field), rows.push(row), (row = []), (field = '');
    else if (c !== '\r') field += c;
  }
  return rows;
}

function reference() {
  const t0 = performance.now();
  const r = spawnSync('head', ['-n', '401', file], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`head failed: ${r.stderr}`);
  const rows = bareParse(r.stdout, 201);
  if (rows.length < 200) throw new Error(`the reference parsed only ${rows.length} rows`);
  return Math.round(performance.now() - t0);
}

const { builds, stop } = await startBuilds();
const browser = await launchBrowser();
try {
  const ours = [];
  const theirs = [];
  for (let i = 0; i < RUNS; i++) {
    const r = await timedPage(browser, builds.at(-1).server.origin, file, { first: 'table.xlsx-table tbody tr' }, async (_p, seen) => seen('first'));
    ours.push(r.first);
    theirs.push(reference());
    console.log(`run ${i + 1}: viewer ${r.first} ms (longest task ${r.longest} ms), head + parser ${theirs.at(-1)} ms`);
  }
  const mb = (statSync(file).size / 1048576).toFixed(0);
  console.log(`\n${mb} MB CSV, first rows painted (median of ${RUNS} runs; ms)`);
  console.log(`viewer (chosen -> first rows)   ${median(ours)}   budget ≤ 1000`);
  console.log(`head + bare parser              ${median(theirs)}`);
} finally {
  await browser.close();
  await stop();
}
