// The soak of bench/soak.mjs in the real desktop window: the same files (every viewer),
// opened one after another in one velarix-test-host window under Xvfb, each dropped
// natively when the page asks for the next (VELARIX_TEST_DROP_EACH), shown, then closed
// by the page's own way home. At the start, after half and after all the opens it
// prints, each after a full collection forced through the test host's web-process
// probe (__velarixTestMemory):
//   heap MB      the page's JavaScript heap (engine statistics)
//   extra MB     memory the heap holds outside itself (array buffers, DOM)
//   RSS MB       the web process's resident set
//   RSS rel MB   the same after the engine's critical memory-pressure release (its
//                caches of resources, decoded images, fonts and compiled code emptied;
//                __velarixTestRelease), taken after the other figures; RELEASE=0 skips it
//   DOM nodes    elements in the document
//   detached     elements the page showed that are out of the document and still alive
//   listeners    event listeners added and not removed, on objects still alive
//   workers      workers that were sent work and not terminated
//   object URLs  made and not revoked
// The three counters are kept by a small wrapper the bench installs in the page (the
// engine has no page-side counters for them); listeners added before it, inside frames
// or as on* properties are not seen.
//
//   bench/window-soak            OPENS=100 HOST_BUILD=build/host
//   PER_KIND=1 bench/window-soak (EACH=3 opens of each kind: the change the first brings, and
//                                per open over the rest)
//   ONLY=heif,7z                 only these kinds (names as in first-content.mjs)
//   LISTENERS=1                  the targets holding more listeners than at the start
//   URLS=1                       where the object URLs still alive at the end were made, and
//                                the page's warnings and errors
import { rmSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { CASES, firstContentProbe, scratch } from './first-content.mjs';
import { runWindow, startXvfb } from './window-harness.mjs';

const OPENS = Number(process.env.OPENS || 100);
const TIMEOUT_MS = Number(process.env.TIMEOUT_MS || 20000);
const IDLE_MS = Number(process.env.IDLE_MS || 6000);
const DRIFT_LIMIT = 0.05;
const corpus = process.env.CORPUS || fileURLToPath(new URL('../../shared/corpus/', import.meta.url));

// Installed at the first evaluation (when the document has loaded), before any file.
function track() {
  const warnings = [];
  if (WHERE) {
    window.addEventListener('error', (e) => warnings.push(`uncaught: ${e.message} ${e.filename}:${e.lineno}:${e.colno}`));
    for (const level of ['warn', 'error']) {
      const original = console[level];
      console[level] = (...args) => {
        warnings.push(`${level}: ${args.map((a) => (a instanceof Error ? `${a.message} ${a.stack}` : typeof a === "object" ? JSON.stringify(a) : String(a))).join(' ').slice(0, 300)}`);
        return original.apply(console, args);
      };
    }
  }
  // Object URL → where it was made (URLS=1) or nothing.
  const urls = new Map();
  const create = URL.createObjectURL;
  const revoke = URL.revokeObjectURL;
  URL.createObjectURL = function createObjectURL(object) {
    const url = create.call(URL, object);
    urls.set(url, WHERE ? `${object?.type || object?.constructor?.name} ${object?.size} ${new Error().stack.split('\n').slice(1, 4).join(' < ')}` : '');
    return url;
  };
  URL.revokeObjectURL = function revokeObjectURL(url) {
    urls.delete(url);
    return revoke.call(URL, url);
  };

  // The page swaps platform classes back after each viewer module, so the worker
  // class itself is left alone and its methods are watched instead.
  // A message to a worker already ended (a library's late clean-up) does not bring it back.
  const workers = new Set();
  const ended = new WeakSet();
  const post = Worker.prototype.postMessage;
  const terminate = Worker.prototype.terminate;
  Worker.prototype.postMessage = function postMessage(...args) {
    if (!ended.has(this)) workers.add(this);
    return post.apply(this, args);
  };
  Worker.prototype.terminate = function terminateWorker() {
    workers.delete(this);
    ended.add(this);
    return terminate.call(this);
  };

  // Listeners per target, summed over the targets still alive when counted (a
  // finalizer's notice of a collected target may come much later than the collection).
  if (NO_LISTENERS) return { urls, workers, warnings, listeners: () => -1, holders: () => [], mark: () => undefined };
  const byTarget = new WeakMap();
  // For LISTENERS=1: which targets still hold listeners added after a time.
  const targets = [];
  const add = EventTarget.prototype.addEventListener;
  const remove = EventTarget.prototype.removeEventListener;
  const keyOf = (type, options) => `${type}|${typeof options === 'boolean' ? options : !!options?.capture}`;
  EventTarget.prototype.addEventListener = function addEventListener(type, listener, options) {
    add.call(this, type, listener, options);
    if (!listener) return;
    let record = byTarget.get(this);
    if (!record) {
      // Weak by listener too: the wrapper must not keep what it watches alive.
      record = { counter: { n: 0 }, keys: new WeakMap(), types: new Set() };
      byTarget.set(this, record);
      targets.push({ ref: new WeakRef(this), record, at: performance.now() });
    }
    let keys = record.keys.get(listener);
    if (!keys) record.keys.set(listener, (keys = new Set()));
    const key = keyOf(type, options);
    if (keys.has(key)) return;
    keys.add(key);
    record.types.add(key);
    record.counter.n += 1;
    const drop = () => {
      if (keys.delete(key)) record.counter.n -= 1;
    };
    if (options && typeof options === 'object') {
      if (options.once) add.call(this, type, drop, { once: true, capture: !!options.capture });
      if (options.signal) add.call(options.signal, 'abort', drop, { once: true });
    }
  };
  EventTarget.prototype.removeEventListener = function removeEventListener(type, listener, options) {
    remove.call(this, type, listener, options);
    const record = byTarget.get(this);
    if (record?.keys.get(listener)?.delete(keyOf(type, options))) record.counter.n -= 1;
  };
  // Which targets hold more listeners than they did at the mark (the start).
  let marked = new WeakMap();
  const mark = () => {
    marked = new WeakMap();
    for (const t of targets) marked.set(t.record, t.record.counter.n);
  };
  const holders = () =>
    targets
      .filter((t) => t.record.counter.n > (marked.get(t.record) ?? 0) && t.ref.deref())
      .map((t) => {
        const o = t.ref.deref();
        const name = o.nodeName ? `${o.nodeName}${o.className && typeof o.className === 'string' ? '.' + o.className.split(' ')[0] : ''}${o.isConnected === false ? ' (detached)' : ''}` : o.constructor.name;
        const types = [...t.record.types].join(',');
        return `${name}[${types}]+${t.record.counter.n - (marked.get(t.record) ?? 0)}`;
      });
  const listeners = () => {
    for (let i = targets.length - 1; i >= 0; i--) if (!targets[i].ref.deref()) targets.splice(i, 1);
    return targets.reduce((n, t) => n + t.record.counter.n, 0);
  };
  return { urls, workers, warnings, listeners, holders, mark };
}

function soak({ checks, opens, timeoutMs, idleMs, every, release }) {
  const s = { v: 'settling', i: 0, rows: [], outcomes: {} };
  // Every element the page showed, weakly: those still alive but out of the document
  // after a collection are kept by something (no strong reference here).
  let shown = [];
  const seen = new WeakSet();
  const remember = () => {
    for (const e of document.getElementsByTagName('*')) {
      if (seen.has(e)) continue;
      seen.add(e);
      shown.push(new WeakRef(e));
    }
  };
  const counters = window.__soakTrack;
  const probe = window.__soakProbe;
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  const sample = async (label) => {
    // Twice with a pause: the first collection lets finalizers release more.
    window.__velarixTestMemory();
    await wait(300);
    shown = shown.filter((r) => r.deref());
    window.__velarixTestMemory();
    await wait(300);
    const m = JSON.parse(window.__velarixTestMemory());
    // Then what the engine gives back under memory pressure (its caches), measured apart.
    const released = release && window.__velarixTestRelease ? JSON.parse(window.__velarixTestRelease()) : null;
    s.rows.push({
      label,
      heapMB: m.heapSize / 1048576,
      extraMB: m.extraMemorySize / 1048576,
      rssMB: m.rssKB / 1024,
      releasedMB: released ? released.rssKB / 1024 : NaN,
      nodes: document.getElementsByTagName('*').length,
      detached: shown.filter((r) => r.deref()?.isConnected === false).length,
      listeners: counters.listeners(),
      workers: counters.workers.size,
      objectUrls: counters.urls.size,
      urlsMadeAt: [...counters.urls.values()],
      warnings: counters.warnings.splice(0),
      holders: label === 'start' ? [] : counters.holders(),
    });
    if (label === 'start') counters.mark();
  };
  window.__VELARIX_HOST__.listen('file-drop', () => {
    const { kind, check } = checks[Math.floor(s.i / (every || 1)) % checks.length];
    const t0 = performance.now();
    const frame = () => {
      const got = probe(check);
      if (!got && performance.now() - t0 < timeoutMs) {
        requestAnimationFrame(frame);
        return;
      }
      // Let the viewer finish what the first content started, then go home.
      setTimeout(() => {
        remember();
        document.querySelector('.page-title').click();
        setTimeout(async () => {
          if (got !== true) s.outcomes[kind] = got || 'timeout';
          s.i += 1;
          // Per kind: after its first open (first-use costs) and after its last.
          if (every && (s.i % every === 0 || (every > 2 && s.i % every === 1))) await sample(s.i % every === 1 ? `${kind} 1st` : kind);
          else if (!every && (s.i === Math.floor(opens / 2) || s.i === opens)) await sample(`after ${s.i}`);
          s.v = s.i < opens ? `next ${s.i}` : 'done ' + JSON.stringify({ rows: s.rows, outcomes: s.outcomes });
        }, 100);
      }, 300);
    };
    requestAnimationFrame(frame);
  });
  // The idle warm-up of the common viewers belongs to the start.
  setTimeout(async () => {
    await sample('start');
    s.v = 'next 0';
  }, idleMs);
  return s;
}

function expression(checks, opens, every) {
  const args = JSON.stringify({ checks, opens, timeoutMs: TIMEOUT_MS, idleMs: IDLE_MS, every, release: process.env.RELEASE !== '0' });
  return `(window.__soakTrack ??= (${track.toString().replace('NO_LISTENERS', JSON.stringify(!!process.env.NO_LISTENERS)).replaceAll('WHERE', JSON.stringify(!!process.env.URLS))})(),
  window.__soakProbe ??= ${firstContentProbe.toString()},
  document.querySelector('[data-testid=page]') ? (window.__soak ??= (${soak.toString()})(${args})).v : undefined)`;
}

async function main() {
  const only = process.env.ONLY ? new Set(process.env.ONLY.split(',')) : null;
  const kinds = CASES.filter(([kind]) => !only || only.has(kind)).map(([kind, file, check]) => ({ kind, check, path: typeof file === 'function' ? file() : join(corpus, file) }));
  // PER_KIND=1: EACH (3) opens of each kind in turn, counters after each kind (which viewer keeps what).
  const every = process.env.PER_KIND ? Number(process.env.EACH || 3) : 0;
  const opens = every ? kinds.length * every : OPENS;
  const paths = Array.from({ length: opens }, (_, i) => kinds[Math.floor(i / (every || 1)) % kinds.length].path);
  const xvfb = await startXvfb();
  let result;
  try {
    const started = Date.now();
    result = await runWindow({
      display: xvfb.display,
      env: {
        VELARIX_TEST_DROP: paths.join('\n'),
        VELARIX_TEST_DROP_EACH: '1',
        VELARIX_TEST_EVAL: expression(kinds.map(({ kind, check }) => ({ kind, check })), opens, every),
        VELARIX_TEST_EVAL_MS: '20',
      },
      timeoutMs: IDLE_MS + opens * (TIMEOUT_MS + 2000) + 60000,
      onEval: (text) => {
        if (text.startsWith('done ')) return JSON.parse(text.slice(5));
        if (text.startsWith('!error')) return { error: text };
        const n = /^next (\d+)$/.exec(text);
        if (n && Number(n[1]) % 10 === 0) process.stderr.write(`  ${n[1]} opened (${Math.round((Date.now() - started) / 1000)} s)\n`);
        return undefined;
      },
    });
  } finally {
    xvfb.stop();
    rmSync(scratch, { recursive: true, force: true });
  }
  if (!result.rows) {
    console.log(`window-soak: no result (${result.error ?? (result.timeout ? 'timed out' : 'window ended')}) ${result.stderr ?? ''}`);
    process.exitCode = 1;
    return;
  }
  const { rows, outcomes } = result;
  if (process.env.URLS) {
    console.log(`object URLs left, made at:\n  ${rows[rows.length - 1].urlsMadeAt.join('\n  ')}`);
    console.log(`page warnings and errors:\n  ${rows.flatMap((r) => r.warnings.map((w) => `${r.label}: ${w}`)).join('\n  ')}`);
  }
  if (every) {
    console.log(`${every} opens of each kind: the change its first open brings, then the change per open over the other ${every - 1} (MB)`);
    console.log('kind       1st: heap      RSS  RSS rel | per open: heap    extra      RSS  RSS rel | nodes  detached  listeners  workers  URLs');
    const d = (a, b, k, n = 1) => ((b[k] - a[k]) / n).toFixed(2);
    for (let i = 1; i + 1 < rows.length; i += 2) {
      const [before, first, last] = [rows[i - 1], rows[i], rows[i + 1]];
      const n = every - 1;
      console.log(
        `${last.label.padEnd(9)} ${d(before, first, 'heapMB').padStart(9)} ${d(before, first, 'rssMB').padStart(8)} ${d(before, first, 'releasedMB').padStart(8)} | ${d(first, last, 'heapMB', n).padStart(14)} ${d(first, last, 'extraMB', n).padStart(8)} ${d(first, last, 'rssMB', n).padStart(8)} ${d(first, last, 'releasedMB', n).padStart(8)} | ${String(last.nodes - before.nodes).padStart(5)} ${String(last.detached - before.detached).padStart(9)} ${String(last.listeners - before.listeners).padStart(10)} ${String(last.workers).padStart(8)} ${String(last.objectUrls).padStart(5)}`,
      );
    }
    return;
  }
  console.log(`${OPENS} opens and closes over ${kinds.length} kinds in one real window (WebKitGTK), each figure after a forced full collection`);
  console.log('point        heap MB  extra MB    RSS MB  RSS rel MB  DOM nodes  detached  listeners  workers  object URLs');
  for (const r of rows) {
    console.log(
      `${r.label.padEnd(10)} ${r.heapMB.toFixed(1).padStart(9)} ${r.extraMB.toFixed(1).padStart(9)} ${r.rssMB.toFixed(1).padStart(9)} ${r.releasedMB.toFixed(1).padStart(11)} ${String(r.nodes).padStart(10)} ${String(r.detached).padStart(9)} ${String(r.listeners).padStart(10)} ${String(r.workers).padStart(8)} ${String(r.objectUrls).padStart(12)}`,
    );
  }
  const [start, mid, end] = rows;
  const pct = (a, b) => (a === 0 ? (b === 0 ? 0 : Infinity) : (b - a) / a);
  const fmt = (x) => (Number.isFinite(x) ? `${(x * 100).toFixed(1)} %` : 'from 0');
  for (const [what, key] of [['heap', 'heapMB'], ['RSS', 'rssMB'], ['RSS rel', 'releasedMB'], ['DOM nodes', 'nodes'], ['detached', 'detached'], ['listeners', 'listeners']]) {
    if (Number.isNaN(end[key])) continue;
    const drift = pct(mid[key], end[key]);
    console.log(
      `drift ${what.padEnd(10)} after ${mid.label.slice(6)} → after ${end.label.slice(6)}: ${fmt(drift).padStart(8)}  (start → end: ${fmt(pct(start[key], end[key]))})  ${Math.abs(drift) <= DRIFT_LIMIT ? 'within' : 'OVER'} ${DRIFT_LIMIT * 100} %`,
    );
  }
  if (process.env.LISTENERS) {
    for (const r of rows.slice(1)) console.log(`listeners held ${r.label} beyond the start: ${r.holders.join(' ')}`);
  }
  console.log(`workers left ${end.workers} (start ${start.workers}); object URLs left ${end.objectUrls} (start ${start.objectUrls})`);
  const missed = Object.entries(outcomes);
  if (missed.length) console.log(`not shown: ${missed.map(([k, o]) => `${k} ${o}`).join(', ')}`);
}

await main();
