#!/usr/bin/env node
// Opens and closes 100 files of mixed kinds (every viewer) one after another in one
// chromium page, and prints page memory, DOM nodes, event listeners, live workers and
// live object URLs at the start, after 50 and after 100 opens, each after a forced
// collection. The files are handed to the page's own input from inside the page, and
// closing is the page's own way home: no automation handle is held per open (one would
// keep nodes alive by itself).
//
//   node bench/soak.mjs            (VELARIX_SERVE or VELARIX_ORIGIN as in e2e)
//   OPENS=200 node bench/soak.mjs
import { readFileSync, rmSync } from 'node:fs';
import { basename, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, startServer } from '../web/e2e/harness.mjs';
import { CASES, firstContentProbe, scratch } from './first-content.mjs';

const OPENS = Number(process.env.OPENS || 100);
const TIMEOUT_MS = Number(process.env.TIMEOUT_MS || 20000);
const DRIFT_LIMIT = 0.05;
const corpus = process.env.CORPUS || fileURLToPath(new URL('../../shared/corpus/', import.meta.url));

// Before any page script: count object URLs made and revoked by the page.
function trackObjectUrls() {
  const live = new Set();
  const create = URL.createObjectURL.bind(URL);
  const revoke = URL.revokeObjectURL.bind(URL);
  URL.createObjectURL = (obj) => {
    const url = create(obj);
    live.add(url);
    return url;
  };
  URL.revokeObjectURL = (url) => {
    live.delete(url);
    revoke(url);
  };
  Object.defineProperty(window, '__liveObjectUrls', { get: () => live.size });
}

function stageFiles(list) {
  window.__soakFiles = list.map(({ name, b64, check }) => ({
    file: new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name, { lastModified: 1 }),
    check,
  }));
}

// One open and close, all inside the page: pick, wait for first content (or a failure), go home.
function openAndClose({ index, probe, timeoutMs }) {
  const { file, check } = window.__soakFiles[index];
  const test = new Function(`return (${probe})`)();
  return new Promise((resolve) => {
    const input = document.querySelector('[data-testid=global-file-input]');
    const dt = new DataTransfer();
    dt.items.add(file);
    input.files = dt.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
    const t0 = performance.now();
    const frame = () => {
      const got = test(check);
      if (!got && performance.now() - t0 < timeoutMs) {
        requestAnimationFrame(frame);
        return;
      }
      // Let the viewer finish what the first content started, then go home.
      setTimeout(() => {
        document.querySelector('.page-title').click();
        setTimeout(() => resolve(got === true ? 'ok' : got || 'timeout'), 100);
      }, 300);
    };
    requestAnimationFrame(frame);
  });
}

async function sample(page, cdp) {
  // Twice: the first collection frees what finalizers of the first release.
  await cdp.send('HeapProfiler.collectGarbage');
  await page.waitForTimeout(200);
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  const counters = await cdp.send('Memory.getDOMCounters');
  const objectUrls = await page.evaluate(() => window.__liveObjectUrls);
  return {
    heapMB: usedSize / 1024 / 1024,
    nodes: counters.nodes,
    listeners: counters.jsEventListeners,
    documents: counters.documents,
    workers: page.workers().length,
    objectUrls,
  };
}

async function main() {
  const kinds = CASES.map(([kind, file, check]) => {
    const path = typeof file === 'function' ? file() : join(corpus, file);
    return { kind, name: basename(path), check, b64: readFileSync(path).toString('base64') };
  });
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: 1100, height: 800 } });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.addInitScript(trackObjectUrls);
    const cdp = await context.newCDPSession(page);
    await cdp.send('HeapProfiler.enable');
    await page.goto(server.origin + '/');
    await page.waitForSelector('[data-testid=page]');
    await page.evaluate(stageFiles, kinds.map(({ name, b64, check }) => ({ name, b64, check })));
    // The idle warm-up of the common viewers belongs to the start.
    await page.waitForTimeout(6000);
    if (process.env.PER_KIND) {
      // Which viewer keeps what: three opens of each kind, counters before and after.
      const probe = firstContentProbe.toString();
      for (let index = 0; index < kinds.length; index++) {
        const before = await sample(page, cdp);
        for (let n = 0; n < 3; n++) await page.evaluate(openAndClose, { index, probe, timeoutMs: TIMEOUT_MS });
        const after = await sample(page, cdp);
        const urls = page.workers().map((w) => w.url().replace(server.origin, '')).join(' ');
        console.log(
          `${kinds[index].kind.padEnd(8)} heap ${(after.heapMB - before.heapMB).toFixed(1).padStart(6)} MB  nodes ${String(after.nodes - before.nodes).padStart(6)}  docs ${after.documents - before.documents}  listeners ${after.listeners - before.listeners}  workers ${after.workers} ${urls}  urls ${after.objectUrls}`,
        );
      }
      return;
    }
    const rows = [['start', await sample(page, cdp)]];
    const outcomes = new Map();
    const probe = firstContentProbe.toString();
    for (let i = 0; i < OPENS; i++) {
      const index = i % kinds.length;
      const outcome = await page.evaluate(openAndClose, { index, probe, timeoutMs: TIMEOUT_MS });
      if (outcome !== 'ok') outcomes.set(kinds[index].kind, outcome);
      if (i + 1 === Math.floor(OPENS / 2) || i + 1 === OPENS) rows.push([`after ${i + 1}`, await sample(page, cdp)]);
    }
    console.log(`${OPENS} opens and closes over ${kinds.length} kinds (${kinds.map((k) => k.kind).join(' ')}), one page, each figure after a forced collection`);
    console.log('point        heap MB   DOM nodes  listeners  documents  workers  object URLs');
    for (const [label, s] of rows) {
      console.log(
        `${label.padEnd(10)} ${s.heapMB.toFixed(1).padStart(9)} ${String(s.nodes).padStart(11)} ${String(s.listeners).padStart(10)} ${String(s.documents).padStart(10)} ${String(s.workers).padStart(8)} ${String(s.objectUrls).padStart(12)}`,
      );
    }
    const [, start] = rows[0];
    const [, mid] = rows[1];
    const [, end] = rows[2];
    const pct = (a, b) => (a === 0 ? (b === 0 ? 0 : Infinity) : (b - a) / a);
    const fmt = (x) => (Number.isFinite(x) ? `${(x * 100).toFixed(1)} %` : 'from 0');
    for (const [what, key] of [['heap', 'heapMB'], ['DOM nodes', 'nodes'], ['listeners', 'listeners']]) {
      const drift = pct(mid[key], end[key]);
      console.log(
        `drift ${what.padEnd(10)} after 50 → after 100: ${fmt(drift).padStart(8)}  (start → after 100: ${fmt(pct(start[key], end[key]))})  ${Math.abs(drift) <= DRIFT_LIMIT ? 'within' : 'OVER'} ${DRIFT_LIMIT * 100} %`,
      );
    }
    console.log(`workers left ${end.workers} (start ${start.workers}); object URLs left ${end.objectUrls} (start ${start.objectUrls})`);
    if (outcomes.size) console.log(`not shown: ${[...outcomes].map(([k, o]) => `${k} ${o}`).join(', ')}`);
    if (errors.length) console.log(`page errors: ${[...new Set(errors)].join(' | ').slice(0, 400)}`);
  } finally {
    await browser.close();
    await server.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
}

await main();
