// Prints, per OFD file: ms from the file chosen (after resting on the landing page while the
// shell warms its viewers, as the reference's code is loaded before its clock starts) to the first page painted in our viewer,
// and ms from the bytes handed to ofd.js (parseOfdDocument, then renderOfd of the first
// page appended; it draws every page in that call) to that page painted, in a page of the same origin; and their ratio.
// usage: node bench/ofd-viewer.mjs FILE.ofd...
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { launchBrowser, median, startBuilds, timedPage } from './page-timing.mjs';

const files = process.argv.slice(2);
const RUNS = Number(process.env.RUNS ?? 5);
const require = createRequire(join(process.cwd(), 'package.json'));
const pkg = (name) => dirname(require.resolve(`${name}/package.json`));
// ofd.js 0.2.6, the last release that is open source throughout (1.5 needs a licence key for its
// compiled core): its bundle, with its dependencies inside, loads as a plain script.
const scripts = [join(pkg('ofd.js'), 'lib/ofd.umd.js')];

/** A person rests on the landing page before choosing: the shell warms the common viewers meanwhile. */
async function restOnLanding(page) {
  await page.waitForFunction(() => performance.getEntriesByName('velarix:warm:done', 'mark').length > 0, null, { timeout: 120000, polling: 100 });
  return {};
}

async function reference(browser, origin, bytes) {
  const context = await browser.newContext({ bypassCSP: true, viewport: { width: 1100, height: 800 } });
  try {
    const page = await context.newPage();
    await page.goto(origin + '/');
    // The same page at rest: its own warm-up must not run beside the reference's clock.
    await restOnLanding(page);
    for (const path of scripts) await page.addScriptTag({ path });
    return await page.evaluate(
      (b64) =>
        new Promise((resolve, reject) => {
          const bin = atob(b64);
          const bytes = new Uint8Array(bin.length);
          for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
          const host = document.createElement('div');
          document.body.append(host);
          const t0 = performance.now();
          window.ofd.parseOfdDocument({
            ofd: bytes.buffer,
            success: (res) => {
              // Its only drawing call makes every page's element; the first is appended.
              const [first] = window.ofd.renderOfd(794, res[0]);
              if (!first) return reject(new Error('ofd.js drew no page'));
              host.append(first);
              requestAnimationFrame(() => requestAnimationFrame(() => resolve(Math.round(performance.now() - t0))));
            },
            fail: (e) => reject(new Error(`ofd.js failed: ${e}`)),
          });
        }),
      Buffer.from(bytes).toString('base64'),
    );
  } finally {
    await context.close();
  }
}

const { builds, stop } = await startBuilds();
const browser = await launchBrowser();
try {
  const rows = [];
  for (const file of files) {
    const ours = [];
    const theirs = [];
    if (process.env.PROBE) {
      console.log(file.split('/').pop(), await reference(browser, builds.at(-1).server.origin, readFileSync(file)).catch((e) => String(e).slice(0, 120)));
      continue;
    }
    for (let i = 0; i < RUNS; i++) {
      const r = await timedPage(browser, builds.at(-1).server.origin, file, { first: '.ofd-page svg' }, async (_p, seen) => seen('first'), restOnLanding);
      ours.push(r.first);
      theirs.push(await reference(browser, builds.at(-1).server.origin, readFileSync(file)));
    }
    rows.push([file.split('/').pop(), median(ours), median(theirs)]);
    console.log(`${file.split('/').pop()}: ours ${ours.join(' ')} | ofd.js ${theirs.join(' ')}`);
  }
  console.log(`\nOFD first page painted (median of ${RUNS} runs; ms)`);
  console.log(['file'.padEnd(40), 'Velarix'.padStart(8), 'ofd.js'.padStart(8), 'ratio'.padStart(6)].join('  '));
  for (const [name, a, b] of rows) console.log([name.padEnd(40), String(a).padStart(8), String(b).padStart(8), (a / b).toFixed(2).padStart(6)].join('  '));
  console.log('aim: ratio ≤ 0.5');
} finally {
  await browser.close();
  await stop();
}
