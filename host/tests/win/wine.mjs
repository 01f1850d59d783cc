// Running the Windows programs under Debian's wine64 for tests: a fresh prefix in a
// temporary folder (no display, no Mono or Gecko prompts, Wine's own messages off),
// one wineserver kept for the prefix's life, and the programs' printed addresses read
// as they come. Wine's menu builder stays off: it would copy Start-menu entries into the
// desktop menus of the machine running the tests.
import { execFile, spawn } from 'node:child_process';
import { once } from 'node:events';
import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);
const here = fileURLToPath(new URL('.', import.meta.url));
export const repo = resolve(here, '../../..');
export const WINE = process.env.WINE64 || '/usr/lib/wine/wine64';
export const WINESERVER = process.env.WINESERVER || '/usr/lib/wine/wineserver';
export const WIN_BUILD = process.env.VELARIX_WIN_BUILD || join(repo, 'build/win');
export const SERVE_EXE = join(WIN_BUILD, 'velarix-serve.exe');
export const GUI_EXE = join(WIN_BUILD, 'velarix.exe');

/** A fresh prefix; `dispose()` ends its processes and removes it. */
export async function freshPrefix() {
  const dir = mkdtempSync(join(tmpdir(), 'velarix-wine-'));
  const env = { ...process.env, WINEPREFIX: dir, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree,mshtml=;winemenubuilder.exe=d' };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const started = Date.now();
  await run(WINE, ['wineboot', '--init'], { env, timeout: 120_000 });
  // One server for the whole prefix instead of one per program.
  spawn(WINESERVER, ['--persistent'], { env, stdio: 'ignore' }).unref();
  const prefix = {
    dir,
    env,
    bootMs: Date.now() - started,
    /**
     * Runs a Windows program to its end; resolves with its output and exit code. Done
     * when the program exits: Wine's own helpers started on the way (the desktop
     * window's process) inherit its output and keep it open long after.
     */
    exec(program, args = [], { timeout = 60_000 } = {}) {
      return new Promise((resolveRun, reject) => {
        const child = spawn(WINE, [program, ...args], { env, stdio: ['ignore', 'pipe', 'pipe'] });
        let stdout = '';
        let stderr = '';
        child.stdout.on('data', (d) => (stdout += d));
        child.stderr.on('data', (d) => (stderr += d));
        const timer = setTimeout(() => {
          child.kill('SIGKILL');
          reject(new Error(`${program} ${args.join(' ')}: still running after ${timeout} ms`));
        }, timeout);
        child.once('error', reject);
        child.once('exit', async (code) => {
          clearTimeout(timer);
          // What it wrote last may still be on its way.
          await Promise.race([once(child, 'close'), new Promise((r) => setTimeout(r, 300))]);
          child.stdout.destroy();
          child.stderr.destroy();
          resolveRun({ code, stdout, stderr });
        });
      });
    },
    /** Registry value as `reg query` prints it, or null. */
    async regQuery(key, value) {
      const args = ['reg', 'query', key, ...(value === undefined ? [] : value === '' ? ['/ve'] : ['/v', value])];
      const got = await prefix.exec(args[0], args.slice(1));
      return got.code === 0 ? got.stdout : null;
    },
    /** Makes `ShellExecute` of web addresses run `program` (a Linux executable) with the address. */
    async browserIs(program) {
      await prefix.exec('reg', ['add', 'HKCU\\Software\\Wine\\WineBrowser', '/v', 'Browsers', '/d', program, '/f']);
    },
    async dispose() {
      await run(WINESERVER, ['--kill'], { env }).catch(() => {});
      rmSync(dir, { recursive: true, force: true });
    },
  };
  return prefix;
}

/**
 * Starts velarix-serve.exe (or another program) and reads its lines: `first(re)` waits
 * for a line that matches, `exited` settles with the exit code.
 */
export function startProgram(prefix, program, args = []) {
  const child = spawn(WINE, [program, ...args], { env: prefix.env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  const waiters = new Set();
  const check = () => {
    for (const w of waiters) {
      const m = w.re.exec(out);
      if (m) {
        waiters.delete(w);
        w.resolve(m);
      }
    }
  };
  child.stdout.on('data', (chunk) => {
    out += chunk;
    check();
  });
  child.stderr.on('data', (chunk) => {
    out += chunk;
  });
  const exited = once(child, 'exit').then(([code]) => code);
  return {
    child,
    exited,
    output: () => out,
    first(re, timeoutMs = 30_000) {
      return new Promise((resolvePromise, reject) => {
        const w = { re, resolve: resolvePromise };
        waiters.add(w);
        check();
        setTimeout(() => {
          if (waiters.delete(w)) reject(new Error(`no line like ${re} in ${timeoutMs} ms; output: ${out}`));
        }, timeoutMs).unref();
      });
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGKILL');
        await exited;
      }
    },
  };
}

/** Starts the console program serving; resolves once it listens, with its origin. */
export async function startServe(prefix, args = []) {
  const program = startProgram(prefix, SERVE_EXE, args);
  const [, origin] = await program.first(/listening on (http:\/\/127\.0\.0\.1:\d+)\//);
  const [, firstUrl] = await program.first(/^open (\S+)$/m);
  return { ...program, origin, firstUrl };
}

/** A second start of the console program: the address the running one answered with. */
export async function handOver(prefix, file) {
  const got = await prefix.exec(SERVE_EXE, file === undefined ? [] : [file]);
  const m = /^open (\S+)$/m.exec(got.stdout);
  return { ...got, url: m ? m[1] : null };
}

/** Waits until `promise` settles or `ms` pass; 'timeout' then. */
export function within(promise, ms) {
  return Promise.race([promise, new Promise((r) => setTimeout(() => r('timeout'), ms).unref())]);
}

/** A Windows path for a Linux one (Wine maps / to Z:). */
export const winPath = (linuxPath) => 'Z:' + linuxPath.replaceAll('/', '\\');

/**
 * Makes the prefix's default browser a recorder of the addresses it is asked to open;
 * `opened()` lists them, `waitOpened(n)` waits until there are more than `n`.
 */
export async function recordBrowser(prefix, dir) {
  const record = join(dir, 'opened.txt');
  const program = join(dir, 'record-browser');
  writeFileSync(program, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${record}'\n`);
  chmodSync(program, 0o755);
  await prefix.browserIs(program);
  const opened = () => (existsSync(record) ? readFileSync(record, 'utf8').split('\n').filter(Boolean) : []);
  return {
    opened,
    async waitOpened(n, timeoutMs = 30_000) {
      for (let waited = 0; opened().length <= n && waited < timeoutMs; waited += 5) {
        await new Promise((r) => setTimeout(r, 5));
      }
      const got = opened();
      if (got.length <= n) throw new Error('the browser was never asked to open a page');
      return got[n];
    },
  };
}
