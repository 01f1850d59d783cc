// Shared set-up for the end-to-end tests: one velarix-serve on an ephemeral
// loopback port, Debian's chromium driven by playwright-core, and a page that
// records every request leaving its own origin.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { chromium } from 'playwright-core';

const SERVE = process.env.VELARIX_SERVE;

/** `serve` names another build's server (a bench's reference); by default this build's. */
export async function startServer(serve = SERVE) {
  // A server that is already running (for example `vite preview` while developing).
  if (process.env.VELARIX_ORIGIN && serve === SERVE) return { origin: process.env.VELARIX_ORIGIN.replace(/\/$/, ''), async stop() {} };
  if (!serve) throw new Error('VELARIX_SERVE must name the velarix-serve executable');
  const child = spawn(serve, ['--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  const origin = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('velarix-serve did not start')), 10000);
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = /listening on (http:\/\/127\.0\.0\.1:\d+)\//.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.once('exit', (code) => reject(new Error(`velarix-serve exited with ${code}`)));
  });
  return {
    origin,
    async stop() {
      if (child.exitCode === null) {
        child.kill('SIGTERM');
        await once(child, 'exit');
      }
    },
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      // WebGL for the drawing and model viewers, in software.
      '--use-gl=swiftshader',
      '--enable-unsafe-swiftshader',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}

/**
 * A fresh page on the served document. `foreign` collects every request for
 * another origin, `sentForeign()` those not refused by the page's policy,
 * `errors` every uncaught page error.
 */
export async function openPage(browser, origin, { viewport = { width: 1100, height: 800 } } = {}) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const foreign = [];
  const errors = [];
  page.on('request', (req) => {
    const url = req.url();
    if (url.startsWith('blob:') || url.startsWith('data:')) return;
    if (!url.startsWith(origin + '/')) foreign.push(url);
  });
  // Chromium reports requests the page's policy refused as requests that then
  // failed with 'csp'; those never left the machine.
  const refused = [];
  page.on('requestfailed', (req) => {
    if (req.failure()?.errorText === 'csp') refused.push(req.url());
  });
  const sentForeign = () => foreign.filter((url) => !refused.includes(url));
  page.on('pageerror', (err) => errors.push(String(err)));
  await page.goto(origin + '/');
  await page.waitForSelector('[data-testid=page]');
  return { page, context, foreign, sentForeign, refused, errors };
}

/** Opens a file through the page's own picker (the global input behind Ctrl+O). */
export async function pickFile(page, file) {
  await page.setInputFiles('[data-testid=global-file-input]', file);
}

/** Picks a file (a path or a {name, mimeType, buffer}) and waits until the shell names it (names must differ between picks on one page). */
export async function openFile(page, file) {
  await pickFile(page, file);
  const name = typeof file === 'string' ? file.split('/').pop() : file.name;
  await page.getByTestId('file-strip').getByText(name, { exact: true }).waitFor();
}

/**
 * Registers server and browser set-up for one test file and returns a
 * `withPage` that checks, after each test body, that the page stayed on its
 * own origin and threw nothing.
 */
export function useBrowser({ before, after, assert }) {
  const shared = {};
  before(async () => {
    shared.server = await startServer();
    shared.browser = await launchBrowser();
  });
  after(async () => {
    await shared.browser?.close();
    await shared.server?.stop();
  });
  async function withPage(fn, options) {
    const session = await openPage(shared.browser, shared.server.origin, options);
    try {
      await fn(session);
      assert.deepEqual(session.sentForeign(), [], 'the page must not request anything outside its origin');
      assert.deepEqual(session.errors, [], 'no uncaught page errors');
    } finally {
      await session.context.close();
    }
  }
  return { withPage, origin: () => shared.server.origin };
}
