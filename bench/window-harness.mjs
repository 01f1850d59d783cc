// The real desktop window for benches: velarix-test-host under its own Xvfb, each
// window in its own session (bus daemon, program and web processes end together),
// its "EVAL: " answers handed over line by line. See host/src/gtk/test_hooks.cpp.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('..', import.meta.url));
export const testHost = join(process.env.HOST_BUILD || join(root, 'build/host'), 'velarix-test-host');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Starts Xvfb on a free display; resolves with { display, stop }. */
export async function startXvfb() {
  if (!existsSync(testHost)) throw new Error(`missing ${testHost} (make build)`);
  const dir = mkdtempSync(join(tmpdir(), 'velarix-xvfb-'));
  const dpy = join(dir, 'dpy');
  const xvfb = spawn('sh', ['-c', `exec Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"${dpy}"`], {
    stdio: 'ignore',
  });
  let display = '';
  for (let i = 0; i < 100 && !display; i++) {
    await sleep(100);
    if (existsSync(dpy)) display = readFileSync(dpy, 'utf8').trim();
  }
  if (!display) throw new Error('Xvfb did not start');
  return {
    display: `:${display}`,
    stop() {
      xvfb.kill();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/**
 * Opens one window with the given test-hook variables. `onEval(text)` sees every
 * changed answer; resolve `done` when it returns a value other than undefined, or
 * with null after timeoutMs. The window is always ended.
 */
export function runWindow({ display, env, onEval, timeoutMs }) {
  return new Promise((resolve) => {
    const childEnv = { ...process.env, ...env, DISPLAY: display, NO_AT_BRIDGE: '1' };
    delete childEnv.DBUS_SESSION_BUS_ADDRESS;
    // detached: a session of its own, so the whole group can be ended.
    const app = spawn('dbus-run-session', ['--', testHost], { env: childEnv, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
    let finished = false;
    let rest = '';
    const stderr = [];
    const finish = (value) => {
      if (finished) return;
      finished = true;
      clearTimeout(timer);
      endGroup(app.pid).then(() => resolve(value));
    };
    const timer = setTimeout(() => finish({ timeout: true, stderr: stderr.join('').slice(-600) }), timeoutMs);
    app.stderr.on('data', (d) => {
      stderr.push(String(d));
      if (stderr.length > 50) stderr.shift();
    });
    app.stdout.on('data', (chunk) => {
      rest += String(chunk);
      const lines = rest.split('\n');
      rest = lines.pop();
      for (const line of lines) {
        if (!line.startsWith('EVAL: ') || finished) continue;
        const value = onEval(line.slice(6));
        if (value !== undefined) finish(value);
      }
    });
    app.on('exit', () => finish({ exited: true, stderr: stderr.join('').slice(-600) }));
  });
}

async function endGroup(pid) {
  const alive = () => {
    try {
      process.kill(-pid, 0);
      return true;
    } catch {
      return false;
    }
  };
  try {
    process.kill(-pid, 'SIGTERM');
  } catch {
    return;
  }
  for (let i = 0; i < 30 && alive(); i++) await sleep(100);
  if (alive()) {
    try {
      process.kill(-pid, 'SIGKILL');
    } catch {
      /* gone */
    }
  }
}
