#!/usr/bin/env node
// Chosen → first content for one small real file of every kind, each in a fresh
// page that has shown no other file, with where the time went:
//   detect   chosen → the shell knows the kind (velarix:chosen → velarix:classified)
//   module   the viewer's module fetched, compiled and evaluated (→ velarix:module:<id>;
//            0 when it was already there, e.g. warmed while the landing page sat idle)
//   viewer   the viewer's own work until the first content is on screen
//   fetched  what the page fetched after the choice (scripts, wasm, data) and until when
//   script   main-thread script time (compile + run) over the interval, layout = layout + style
//   tasks    all main-thread task time (the rest of the interval is waiting: workers, network, timers;
//            the page's counters may include a little work outside the interval)
// The file is handed to the page's own input from inside the page (no automation handle).
//
//   node bench/first-content.mjs                 (VELARIX_SERVE or VELARIX_ORIGIN as in e2e)
//   RUNS=5 SETTLE_MS=0 ONLY=pdf,rtf node bench/first-content.mjs
// SETTLE_MS: how long the landing page sits before the choice (a person's pause); 0 picks
// as soon as the landing has painted.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launchBrowser, startServer } from '../web/e2e/harness.mjs';

const RUNS = Number(process.env.RUNS || 3);
const SETTLE_MS = Number(process.env.SETTLE_MS ?? 5000);
const TIMEOUT_MS = Number(process.env.TIMEOUT_MS || 20000);
const TARGET_MS = 500;
const corpus = process.env.CORPUS || fileURLToPath(new URL('../../shared/corpus/', import.meta.url));
export const scratch = mkdtempSync(join(tmpdir(), 'velarix-first-content-'));

/** Small archives made here from corpus files (the corpus holds no small ZIP or CBZ). */
function zipOf(name, members) {
  const out = join(scratch, name);
  execFileSync('zip', ['-q', '-j', out, ...members.map((m) => join(corpus, m))]);
  return out;
}

// kind, file, check: the check names what counts as first content for that viewer.
export const CASES = [
  ['pdf', 'pdf/tracemonkey.pdf', 'pdf'],
  ['pdf-cjk', 'pdf/vertical.pdf', 'pdf'],
  ['docx', 'docx/testWORD_phonetic.docx', 'docx'],
  ['doc', 'doc/testWORD.doc', 'doc'],
  ['rtf', 'rtf/HOMEAUDIOMETER.RTF', 'rtf'],
  ['eml', 'eml/multiple_html_parts_and_attachments.eml', 'eml'],
  ['epub', 'epub/hefty-water.epub', 'epub'],
  ['pptx', 'pptx/test.pptx', 'pptx'],
  ['xlsx', 'xlsx/table-multiple.xlsx', 'sheet'],
  ['xls', 'xls/merge_cells.xls', 'sheet'],
  ['ods', 'ods/special_cells.ods', 'sheet'],
  ['text', 'text/archive_read.c', 'text'],
  ['csv', 'text/xapian_test-csv.csv', 'sheet-or-text'],
  ['jpg', 'image/hopper.jpg', 'image'],
  ['svg', 'image/xapian_diagram.svg', 'image'],
  ['gif', 'image/iss634.gif', 'image'],
  ['avif', 'avif/fox.profile2.12bpc.yuv444.avif', 'image'],
  ['heif', 'heic/small_heif.heif', 'image'],
  ['tiff', 'tiff/multipage-mmap.tiff', 'image'],
  ['psd', 'psd/ColorFillLayer.psd', 'image'],
  ['font', 'font/OpenSans.woff2', 'font'],
  ['mp3', 'audio/testMP3i18n.mp3', 'audio'],
  ['webm', 'video/small_webm.webm', 'video'],
  ['gltf', 'model/BoxTextured-embedded.gltf', 'model'],
  ['stl', 'model/Spider_binary.stl', 'model'],
  ['dwg', 'dwg/sample_2000.dwg', 'cad'],
  ['dxf', 'dxf/arc1.dxf', 'cad'],
  ['zip', () => zipOf('bundle.zip', ['text/archive_read.c', 'image/hopper.jpg']), 'zip'],
  ['cbz', () => zipOf('comic.cbz', ['image/hopper.jpg', 'image/hopper_orientation_6.jpg']), 'cbz'],
  ['7z', 'archive/test_read_format_7zip_lzma2.7z', 'zip'],
  ['sqlite', 'sqlite/testSqlite3b.db', 'data'],
  ['parquet', 'parquet/alltypes_plain.parquet', 'data'],
];

// Runs in the page: true once the viewer shows its first content, 'failed' on a failure text.
export function firstContentProbe(check) {
  const q = (sel, root = document) => Array.from(root.querySelectorAll(sel));
  const hasText = (el) => /\S/.test(el.textContent || '');
  const media = (sel) => q(sel).some((e) => {
    const m = e.matches('audio,video') ? e : e.querySelector('audio,video');
    return !!m && m.readyState >= 1;
  });
  const checks = {
    pdf: () => q('.pdf-viewer .page').some((p) => !!p.querySelector('canvas, .textLayer span')),
    docx: () => q('[data-testid=docx-preview] section.docx').length > 0,
    doc: () => q('[data-testid=doc-preview] .msdoc-root').length > 0,
    rtf: () => q('[data-testid=rtf-preview]').some((e) => e.children.length > 0),
    eml: () => q('[data-testid=eml-preview]').some(hasText),
    epub: () => q('[data-testid=epub-preview] iframe').some((f) => {
      try { return !!f.contentDocument?.body && hasText(f.contentDocument.body); } catch { return true; }
    }),
    pptx: () => q('canvas.pptx-canvas').some((c) => c.width > 0),
    sheet: () => q('table.xlsx-table td').length > 0,
    'sheet-or-text': () => q('table.xlsx-table td').length > 0 || q('.code-block').some(hasText),
    text: () => q('.code-block').some(hasText),
    image: () => q('[data-testid=image-preview] img, [data-testid=image-content] img, .continuous-image-viewer img')
      .some((i) => i.naturalWidth > 0)
      || q('[data-testid=tiff-canvas], [data-testid=image-canvas], .continuous-image-viewer canvas').some((c) => c.width > 0),
    font: () => q('.font-viewer .font-name').some((e) => (e.textContent || '').trim() !== '解析中…'),
    audio: () => media('[data-testid=audio-preview]') || q('[data-testid=audio-viewer]').some(hasText),
    video: () => media('[data-testid=video-preview]') || q('[data-testid=video-canvas]').length > 0,
    model: () => q('[data-testid=model-preview] canvas').length > 0 && !document.querySelector('.viewer-loading'),
    // The geometry drawn; the text follows it.
    cad: () => q('[data-testid=cad-canvas] canvas').length > 0 && !document.querySelector('.viewer-loading'),
    zip: () => q('[data-testid=zip-list] .zip-item-btn').length > 0 || q('[data-testid=archive-entries-warning]').length > 0,
    cbz: () => q('.continuous-image-viewer img').some((i) => i.naturalWidth > 0),
    data: () => q('.data-viewer table.xlsx-table td, .data-viewer .viewer-meta').length > 0,
  };
  if (checks[check]()) return true;
  const area = document.querySelector('[data-testid=viewer-area]') ?? document;
  if (document.querySelector('[data-testid=error-panel]') || q('[role=alert], .viewer-broken', area).some(hasText)) return 'failed';
  return false;
}

// Installs the probe on every frame and hands `file` to the page's input; resolves with timings.
function stageFile({ name, b64 }) {
  const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  window.__benchFile = new File([bytes], name, { lastModified: 1 });
}

function pickAndWatch({ check, probe, timeoutMs }) {
  const file = window.__benchFile;
  const test = new Function(`return (${probe})`)();
  return new Promise((resolve) => {
    const input = document.querySelector('[data-testid=global-file-input]');
    const dt = new DataTransfer();
    dt.items.add(file);
    input.files = dt.files;
    performance.clearMarks();
    performance.clearResourceTimings();
    const t0 = performance.now();
    const frame = () => {
      const got = test(check);
      const now = performance.now();
      if (got || now - t0 > timeoutMs) {
        const mark = (n) => performance.getEntriesByName(n, 'mark')[0]?.startTime;
        const modules = performance.getEntriesByType('mark').filter((m) => m.name.startsWith('velarix:module:'));
        const resources = performance.getEntriesByType('resource').map((r) => ({
          name: r.name, start: r.startTime - t0, end: r.responseEnd - t0, bytes: r.encodedBodySize || r.transferSize || 0,
        }));
        resolve({
          outcome: got === true ? 'ok' : got || 'timeout',
          total: now - t0,
          chosen: (mark('velarix:chosen') ?? t0) - t0,
          classified: mark('velarix:classified') === undefined ? null : mark('velarix:classified') - t0,
          module: modules.length ? Math.max(...modules.map((m) => m.startTime)) - t0 : null,
          resources,
        });
        return;
      }
      requestAnimationFrame(frame);
    };
    input.dispatchEvent(new Event('change', { bubbles: true }));
    requestAnimationFrame(frame);
  });
}

async function metrics(cdp) {
  const { metrics: list } = await cdp.send('Performance.getMetrics');
  return Object.fromEntries(list.map((m) => [m.name, m.value]));
}

async function once(browser, origin, kase) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 800 } });
  try {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    await page.goto(origin + '/');
    await page.waitForSelector('[data-testid=page]');
    if (SETTLE_MS > 0) await page.waitForTimeout(SETTLE_MS);
    await page.evaluate(stageFile, { name: basename(kase.path), b64: kase.b64 });
    const before = await metrics(cdp);
    const result = await page.evaluate(pickAndWatch, { check: kase.check, probe: firstContentProbe.toString(), timeoutMs: TIMEOUT_MS });
    const after = await metrics(cdp);
    result.scriptMs = (after.ScriptDuration - before.ScriptDuration) * 1000;
    result.layoutMs = (after.LayoutDuration - before.LayoutDuration + after.RecalcStyleDuration - before.RecalcStyleDuration) * 1000;
    result.taskMs = (after.TaskDuration - before.TaskDuration) * 1000;
    result.errors = errors;
    return result;
  } finally {
    await context.close();
  }
}

export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[Math.floor((s.length - 1) / 2)] : NaN;
};
export const ms = (x) => (x === null || x === undefined || Number.isNaN(x) ? '-' : Math.round(x).toString());

/** The cases ONLY names (all without it), each with its file's path and size. */
export function chosenCases() {
  const only = process.env.ONLY ? new Set(process.env.ONLY.split(',')) : null;
  return CASES.filter(([kind]) => !only || only.has(kind)).map(([kind, file, check]) => {
    const path = typeof file === 'function' ? file() : join(corpus, file);
    return { kind, path, check, size: statSync(path).size };
  });
}

async function main() {
  const cases = chosenCases().map((kase) => ({ ...kase, b64: readFileSync(kase.path).toString('base64') }));
  const server = await startServer();
  const browser = await launchBrowser();
  console.log(`chosen → first content, fresh page each, median of ${RUNS}, landing idle ${SETTLE_MS} ms before the choice (ms)`);
  console.log(
    'kind      size KB   total  detect  module  viewer  fetched(KB, n, until)   script  layout    tasks  ' + `≤${TARGET_MS}  file`,
  );
  const totals = [];
  try {
    for (const kase of cases) {
      const runs = [];
      for (let i = 0; i < RUNS; i++) runs.push(await once(browser, server.origin, kase));
      const ok = runs.filter((r) => r.outcome === 'ok');
      const pick = ok.length ? ok : runs;
      const total = median(pick.map((r) => r.total));
      const byTotal = [...pick].sort((a, b) => a.total - b.total);
      const mid = byTotal[Math.floor((byTotal.length - 1) / 2)];
      const detect = mid.classified === null ? null : mid.classified - mid.chosen;
      const module = mid.module !== null && mid.classified !== null ? Math.max(0, mid.module - mid.classified) : mid.module === null ? 0 : null;
      const viewer = mid.classified === null ? null : mid.total - mid.classified - (module ?? 0);
      const fetched = mid.resources.filter((r) => r.end <= mid.total + 1);
      const kb = fetched.reduce((s, r) => s + r.bytes, 0) / 1024;
      const until = fetched.length ? Math.max(...fetched.map((r) => r.end)) : 0;
      totals.push({ kind: kase.kind, total, ok: ok.length === runs.length });
      const state = ok.length === runs.length ? (total <= TARGET_MS ? 'yes' : 'NO') : `${runs.length - ok.length}× ${runs.find((r) => r.outcome !== 'ok').outcome}`;
      console.log(
        [
          kase.kind.padEnd(9),
          (kase.size / 1024).toFixed(1).padStart(7),
          ms(total).padStart(7),
          ms(detect).padStart(7),
          ms(module).padStart(7),
          ms(viewer).padStart(7),
          `${kb.toFixed(0).padStart(6)} KB ${String(fetched.length).padStart(3)} ${ms(until).padStart(6)} ms`.padEnd(23),
          ms(mid.scriptMs).padStart(7),
          ms(mid.layoutMs).padStart(7),
          ms(mid.taskMs).padStart(8),
          state.padStart(5),
          ' ' + basename(kase.path),
        ].join(' '),
      );
      if (process.env.VERBOSE) {
        for (const r of mid.resources) console.log(`            ${ms(r.start).padStart(6)} → ${ms(r.end).padStart(6)} ms ${(r.bytes / 1024).toFixed(0).padStart(6)} KB ${r.name.replace(server.origin, '')}`);
      }
      const errs = [...new Set(runs.flatMap((r) => r.errors))];
      if (errs.length) console.log(`            page errors: ${errs.join(' | ').slice(0, 300)}`);
    }
  } finally {
    await browser.close();
    await server.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
  const within = totals.filter((t) => t.ok && t.total <= TARGET_MS).length;
  console.log(`${within} of ${totals.length} kinds within ${TARGET_MS} ms; median over kinds ${ms(median(totals.map((t) => t.total)))} ms, worst ${ms(Math.max(...totals.map((t) => t.total)))} ms`);
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) await main();
