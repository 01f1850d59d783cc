// Chosen → first content in the real desktop window (velarix-test-host under Xvfb) for
// the small files of bench/first-content.mjs (same files, same idea of first content):
// one fresh window per open, the landing left idle for SETTLE_MS, then the file is
// dropped natively. The clock starts when the drop reaches the page and stops when the
// viewer's first content is there, both read in the page itself:
//   read     the drop → the bytes in the page (read_file and the host's reader; the
//            shell marks velarix:chosen when it has them)
//   detect   → velarix:classified;  module → velarix:module:<id> (0 when warmed)
//   viewer   the viewer's own work until the first content is on screen
// (WebKitGTK keeps no resource timings for the app's own scheme, so what was fetched
// is not shown here; bench/first-content.mjs shows it in chromium.)
//
//   bench/window-first-content            RUNS=3 SETTLE_MS=5000 ONLY=pdf,rtf HOST_BUILD=build/host
// VERBOSE=1 adds each run's marks and the frames that took over 100 ms (ms after the drop).
import { rmSync } from 'node:fs';
import { basename } from 'node:path';
import { chosenCases, firstContentProbe, median, ms, scratch } from './first-content.mjs';
import { runWindow, startXvfb } from './window-harness.mjs';

const RUNS = Number(process.env.RUNS || 3);
const SETTLE_MS = Number(process.env.SETTLE_MS ?? 5000);
const TIMEOUT_MS = Number(process.env.TIMEOUT_MS || 20000);
const TARGET_MS = 500;

// The answer stays undefined (no drop) until the landing has sat idle; then 'waiting'
// lets the host drop the file, and 'done {…}' carries the page's figures.
function expression(check) {
  return `document.querySelector('[data-testid=page]') ? (window.__wfc ??= (() => {
  const s = { v: undefined };
  const probe = ${firstContentProbe.toString()};
  window.__VELARIX_HOST__.listen('file-drop', () => {
    const t0 = performance.now();
    performance.clearMarks();
    const gaps = [];
    let last = t0;
    const frame = () => {
      const got = probe(${JSON.stringify(check)});
      const now = performance.now();
      if (now - last > 100) gaps.push(Math.round(last - t0) + '+' + Math.round(now - last));
      last = now;
      if (!got && now - t0 < ${TIMEOUT_MS}) { requestAnimationFrame(frame); return; }
      const mark = (n) => { const m = performance.getEntriesByName(n, 'mark')[0]; return m ? m.startTime - t0 : null; };
      const modules = performance.getEntriesByType('mark').filter((m) => m.name.startsWith('velarix:module:'));
      s.v = 'done ' + JSON.stringify({
        outcome: got === true ? 'ok' : got || 'timeout',
        total: now - t0,
        chosen: mark('velarix:chosen'),
        classified: mark('velarix:classified'),
        module: modules.length ? Math.max(...modules.map((m) => m.startTime)) - t0 : null,
        marks: performance.getEntriesByType('mark').map((m) => m.name.replace('velarix:', '') + '@' + Math.round(m.startTime - t0)),
        gaps,
      });
    };
    requestAnimationFrame(frame);
  });
  setTimeout(() => { s.v = 'waiting'; }, ${SETTLE_MS});
  return s;
})()).v : undefined`;
}

async function once(display, kase) {
  const answer = await runWindow({
    display,
    env: { VELARIX_TEST_DROP: kase.path, VELARIX_TEST_EVAL: expression(kase.check), VELARIX_TEST_EVAL_MS: '20' },
    timeoutMs: SETTLE_MS + TIMEOUT_MS + 30000,
    onEval: (text) => (text.startsWith('done ') ? JSON.parse(text.slice(5)) : text.startsWith('!error') ? { outcome: text } : undefined),
  });
  return answer.outcome ? answer : { outcome: answer.timeout ? 'no answer' : 'window ended', detail: answer.stderr };
}

async function main() {
  const cases = chosenCases();
  const xvfb = await startXvfb();
  const totals = [];
  console.log(`drop → first content in the real window, fresh window each, median of ${RUNS}, landing idle ${SETTLE_MS} ms before the drop (ms)`);
  console.log(`kind      size KB   total    read  detect  module  viewer  ≤${TARGET_MS}  file`);
  try {
    for (const kase of cases) {
      const runs = [];
      for (let i = 0; i < RUNS; i++) runs.push(await once(xvfb.display, kase));
      const ok = runs.filter((r) => r.outcome === 'ok');
      const pick = ok.length ? ok : runs.filter((r) => typeof r.total === 'number');
      const byTotal = [...pick].sort((a, b) => a.total - b.total);
      const mid = byTotal[Math.floor((byTotal.length - 1) / 2)];
      const total = mid ? mid.total : NaN;
      totals.push({ kind: kase.kind, total, ok: ok.length === runs.length });
      const state = ok.length === runs.length ? (total <= TARGET_MS ? 'yes' : 'NO') : `${runs.length - ok.length}× ${runs.find((r) => r.outcome !== 'ok').outcome}`;
      const read = mid?.chosen ?? null;
      const detect = mid && mid.classified !== null && mid.chosen !== null ? mid.classified - mid.chosen : null;
      const module = !mid || mid.classified === null ? null : mid.module === null ? 0 : Math.max(0, mid.module - mid.classified);
      const viewer = mid && mid.classified !== null ? mid.total - mid.classified - (module ?? 0) : null;
      console.log(
        [
          kase.kind.padEnd(9),
          (kase.size / 1024).toFixed(1).padStart(7),
          ms(total).padStart(7),
          ms(read).padStart(7),
          ms(detect).padStart(7),
          ms(module).padStart(7),
          ms(viewer).padStart(7),
          state.padStart(5),
          ' ' + basename(kase.path),
        ].join(' '),
      );
      if (process.env.VERBOSE) {
        for (const r of runs) console.log(`            ${ms(r.total)}: marks ${r.marks?.join(' ')}; frames over 100 ms ${r.gaps?.join(' ') || '-'}`);
      }
      const detail = runs.find((r) => r.detail)?.detail;
      if (detail) console.log(`            ${detail.replace(/\s+/g, ' ').slice(-300)}`);
    }
  } finally {
    xvfb.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
  const within = totals.filter((t) => t.ok && t.total <= TARGET_MS).length;
  const done = totals.filter((t) => Number.isFinite(t.total)).map((t) => t.total);
  console.log(`${within} of ${totals.length} kinds within ${TARGET_MS} ms in the window; median over kinds ${ms(median(done))} ms, worst ${ms(Math.max(...done))} ms`);
}

await main();
