// velarix.exe FILE → first content under Wine, with headless Chromium as the default
// browser (already running, as a person's browser is), beside the same file dropped on
// the already loaded page of the Linux build's server. Medians of RUNS:
//   cold       velarix.exe FILE with no program running, to the first content in the tab
//              it opened; split into
//     start      → the address reached the browser (Wine starting the program, the server,
//                  ShellExecuteExW handing the address to the browser through winebrowser)
//     page       → the page ready (its velarix:ready mark)
//     content    → the viewer's first content
//   hand-over  velarix.exe FILE while the program runs (a second process, the pipe, a tab)
//   drop       the file dropped on the Linux page, to the first content
// Then the sizes of velarix.exe, velarix-serve.exe and the installer. Figures only.
//
//   bench/win-first-content            RUNS=3 ONLY=pdf,text
import { readFileSync, rmSync, statSync } from 'node:fs';
import { basename, join } from 'node:path';
import { CASES, firstContentProbe, median, ms, scratch } from './first-content.mjs';
import { launchBrowser, startServer } from '../web/e2e/harness.mjs';
import { GUI_EXE, SERVE_EXE, WIN_BUILD, freshPrefix, recordBrowser, startProgram, winPath, within } from '../host/tests/win/wine.mjs';

const RUNS = Number(process.env.RUNS || 3);
const KINDS = (process.env.ONLY || 'pdf,docx,xlsx,text,jpg').split(',');
const TIMEOUT_MS = 30_000;
const cases = CASES.filter(([kind, file]) => KINDS.includes(kind) && typeof file === 'string');
const corpus = process.env.CORPUS || new URL('../../shared/corpus/', import.meta.url).pathname;

// Resolves in the page once the first content is there, with the page's clock (epoch ms).
function waitFirstContent(page, check) {
  const probe = firstContentProbe.toString();
  return page
    .waitForFunction(
      ({ probe: source, check: c }) => {
        const got = new Function(`return (${source})`)()(c);
        return got ? { got, at: performance.timeOrigin + performance.now() } : false;
      },
      { probe, check },
      { timeout: TIMEOUT_MS, polling: 'raf' },
    )
    .then((h) => h.jsonValue());
}

const readyAt = (page) =>
  page.evaluate(() => performance.timeOrigin + (performance.getEntriesByName('velarix:ready', 'mark')[0]?.startTime ?? NaN));

async function main() {
  const prefix = await freshPrefix();
  const browserAsked = await recordBrowser(prefix, scratch);
  const linux = await startServer();
  const browser = await launchBrowser();
  const context = await browser.newContext({ viewport: { width: 1100, height: 800 } });
  const urls = browserAsked.opened;
  const nextUrl = (n) => browserAsked.waitOpened(n, TIMEOUT_MS);

  console.log(`Wine prefix made in ${prefix.bootMs} ms (once, not counted)`);
  console.log('kind      cold ms (start + page + content)   hand-over ms   Linux drop ms   cold/drop');
  try {
    for (const [kind, rel, check] of cases) {
      const file = join(corpus, rel);
      const cold = [];
      const parts = [];
      const over = [];
      const drop = [];
      for (let run = 0; run < RUNS; run++) {
        // Cold: nothing of the program runs.
        const seen = urls().length;
        const t0 = Date.now();
        const program = startProgram(prefix, GUI_EXE, [winPath(file)]);
        const url = await nextUrl(seen);
        const tUrl = Date.now();
        const page = await context.newPage();
        const firstP = page.goto(url).then(() => waitFirstContent(page, check));
        const first = await firstP;
        if (first.got !== true) throw new Error(`${kind}: the viewer failed`);
        const ready = await readyAt(page);
        cold.push(first.at - t0);
        parts.push([tUrl - t0, ready - tUrl, first.at - ready]);

        // Hand-over: the program runs; a second start opens one more tab.
        const seen2 = urls().length;
        const t1 = Date.now();
        const second = startProgram(prefix, GUI_EXE, [winPath(file)]);
        const url2 = await nextUrl(seen2);
        const page2 = await context.newPage();
        await page2.goto(url2);
        const first2 = await waitFirstContent(page2, check);
        over.push(first2.at - t1);
        await second.exited;

        await page.evaluate(() => fetch('/__velarix/quit', { method: 'POST' }));
        await within(program.exited, 10_000);
        await page.close();
        await page2.close();

        // The Linux build: the page is there; the file is dropped on it.
        const lp = await context.newPage();
        await lp.goto(linux.origin + '/');
        await lp.waitForSelector('[data-testid=drop-zone]');
        await lp.waitForTimeout(500);
        const dropped = await lp.evaluate(
          ({ name, b64 }) => {
            const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
            const dt = new DataTransfer();
            dt.items.add(new File([bytes], name, { lastModified: Date.now() }));
            const at = performance.timeOrigin + performance.now();
            document.querySelector('[data-testid=drop-zone]').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
            return at;
          },
          { name: basename(file), b64: readFileSync(file).toString('base64') },
        );
        const firstL = await waitFirstContent(lp, check);
        drop.push(firstL.at - dropped);
        await lp.close();
      }
      const m = median(cold);
      const split = [0, 1, 2].map((i) => ms(median(parts.map((p) => p[i])))).join(' + ');
      const d = median(drop);
      console.log(
        `${kind.padEnd(9)} ${ms(m).padStart(6)} (${split})`.padEnd(44) +
          `${ms(median(over)).padStart(10)}   ${ms(d).padStart(13)}   ${(m / d).toFixed(1).padStart(8)}x`,
      );
    }
  } finally {
    await context.close();
    await browser.close();
    await linux.stop();
    await prefix.dispose();
    rmSync(scratch, { recursive: true, force: true });
  }
  const size = (p) => `${(statSync(p).size / (1024 * 1024)).toFixed(2)} MiB`;
  console.log(`velarix.exe ${size(GUI_EXE)}, velarix-serve.exe ${size(SERVE_EXE)}, installer ${size(join(WIN_BUILD, 'velarix-1.0.0-setup.exe'))}`);
}

await main();
