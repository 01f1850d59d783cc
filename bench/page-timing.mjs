// Shared by the page benchmarks of long documents: times from a file chosen in the
// page to marks seen in its DOM, with the longest task that blocked the interface
// thread, against the current build and (with VELARIX_SERVE_BEFORE naming a
// velarix-serve of an earlier build) against that build in the same run.
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openPage, pickFile, startServer } from '../web/e2e/harness.mjs';

/** The builds to compare: always the current one, and the earlier one when named. */
export async function startBuilds() {
  const builds = [{ label: 'now', server: await startServer() }];
  const before = process.env.VELARIX_SERVE_BEFORE;
  if (before) builds.unshift({ label: 'before', server: await startServerAt(before) });
  return { builds, stop: () => Promise.all(builds.map((b) => b.server.stop())) };
}

async function startServerAt(serve) {
  const saved = process.env.VELARIX_SERVE;
  process.env.VELARIX_SERVE = serve;
  try {
    // harness.mjs reads the variable when it is loaded; a second copy reads it afresh.
    const { startServer: start } = await import(`../web/e2e/harness.mjs?serve=${encodeURIComponent(serve)}`);
    return await start();
  } finally {
    process.env.VELARIX_SERVE = saved;
  }
}

export { launchBrowser };

/**
 * The file on disk, so that the browser reads it itself: a file handed over as bytes is
 * rebuilt inside the page by the automation, a long task of its own before "chosen".
 */
export function onDisk({ name, buffer }) {
  const path = join(mkdtempSync(join(tmpdir(), 'velarix-bench-')), name);
  writeFileSync(path, buffer);
  return path;
}

/**
 * Opens a fresh page, starts watching long tasks and the given marks (a CSS selector, or
 * { selector, text, raw } for an element with exactly that text; raw: the moment it is
 * seen, not two frames later), runs
 * `steps(page, t)` where `t(name)` resolves once the selector `name` has been seen and
 * two frames have been painted after it, and returns the times of the marks (ms after the
 * file was chosen) and the longest blocked task. `beforeChoosing(page)`, when given, runs
 * on the loaded page before the file is chosen; what it returns is added to the result.
 */
export async function timedPage(browser, origin, file, marks, steps, beforeChoosing) {
  const { page, context } = await openPage(browser, origin);
  try {
    const before = beforeChoosing ? await beforeChoosing(page) : {};
    await page.evaluate((selectors) => {
      const w = window;
      w.__marks = {};
      w.__longest = 0;
      // Tasks from the moment the file is chosen on.
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) if (w.__chosen !== undefined && e.startTime + e.duration > w.__chosen) w.__longest = Math.max(w.__longest, e.duration);
      }).observe({ type: 'longtask', buffered: false });
      const check = () => {
        for (const [name, mark] of Object.entries(selectors)) {
          const { selector, text, raw } = typeof mark === 'string' ? { selector: mark } : mark;
          const el = w.__marks[name] === undefined ? document.querySelector(selector) : null;
          if (el && (text === undefined || el.textContent === text)) {
            w.__marks[name] = null;
            if (raw) {
              w.__marks[name] = performance.now();
              continue;
            }
            // Painted: two frames after the mark's element is in the document.
            requestAnimationFrame(() => requestAnimationFrame(() => (w.__marks[name] = performance.now())));
          }
        }
      };
      new MutationObserver(check).observe(document.body, { subtree: true, childList: true, attributes: true });
      document.querySelector('[data-testid=global-file-input]').addEventListener('change', () => (w.__chosen = performance.now()), true);
    }, marks);
    await pickFile(page, typeof file === 'string' ? file : onDisk(file));
    const seen = (name) =>
      page.waitForFunction((n) => typeof window.__marks[n] === 'number', name, { timeout: 300000, polling: 50 });
    await steps(page, seen);
    const times = await page.evaluate(() => {
      const out = { longest: Math.round(window.__longest) };
      for (const [k, v] of Object.entries(window.__marks)) out[k] = typeof v === 'number' ? Math.round(v - window.__chosen) : null;
      return out;
    });
    return { ...before, ...times };
  } finally {
    await context.close();
  }
}

export const median = (xs) => {
  const v = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  return v.length ? v[Math.floor(v.length / 2)] : NaN;
};

/** Prints one table: a row per figure, a column per build (medians of the runs). */
export function printTable(title, rows, builds, runs, budgets = {}) {
  console.log(`\n${title} (median of ${runs.length ? runs[0].length : 0} runs; ms)`);
  const header = ['figure', ...builds.map((b) => b.label), 'budget'];
  const body = rows.map(([name, key]) => [
    name,
    ...builds.map((_, i) => String(median(runs[i].map((r) => r[key])))),
    budgets[key] === undefined ? '' : `≤ ${budgets[key]}`,
  ]);
  const widths = header.map((h, i) => Math.max(h.length, ...body.map((r) => r[i].length)));
  const line = (cells) => cells.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join('  ');
  console.log(line(header));
  console.log(widths.map((w) => '-'.repeat(w)).join('  '));
  for (const r of body) console.log(line(r));
}

/** Runs a command and returns its standard output. */
export function run(cmd, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.on('error', reject);
    child.on('close', (code) => (code === 0 ? resolve(out) : reject(new Error(`${cmd} exited ${code}`))));
  });
}
