// The page in headless Chromium against velarix-serve.exe under Wine: each file handed to
// the program on its command line shows exactly what the same file shows when dropped on
// the page of the Linux build's server; the page keeps the program while it is open, and
// quits it from the settings menu.
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { basename, join } from 'node:path';
import { after, before, test } from 'node:test';
import { firstContentProbe, scratch as benchScratch } from '../../../bench/first-content.mjs';
import { launchBrowser, startServer } from '../../../web/e2e/harness.mjs';
import { freshPrefix, handOver, repo, startServe, within } from './wine.mjs';

const corpus = process.env.CORPUS || join(repo, '../shared/corpus');

// kind, corpus file, what counts as its first content (bench/first-content.mjs).
const KINDS = [
  ['pdf', 'pdf/tracemonkey.pdf', 'pdf'],
  ['docx', 'docx/hdr-header-footer.docx', 'docx'],
  ['xlsx', 'xlsx/table-multiple.xlsx', 'sheet'],
  ['text', 'text/archive_read.c', 'text'],
  ['jpg', 'image/hopper.jpg', 'image'],
  ['eml', 'eml/multiple_html_parts_and_attachments.eml', 'eml'],
  ['7z', 'archive/test_read_format_7zip_lzma2.7z', 'zip'],
  ['sqlite', 'sqlite/testSqlite3b.db', 'data'],
  ['mp3', 'audio/testMP3i18n.mp3', 'audio'],
];

let prefix;
let linux;
let browser;

before(async () => {
  prefix = await freshPrefix();
  linux = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await linux?.stop();
  await prefix?.dispose();
  rmSync(benchScratch, { recursive: true, force: true });
});

/** A page that records what leaves its origin and what it throws. */
async function newPage(origin) {
  const context = await browser.newContext({ viewport: { width: 1100, height: 800 } });
  const page = await context.newPage();
  const problems = [];
  page.on('request', (req) => {
    const url = req.url();
    if (!url.startsWith(origin + '/') && !url.startsWith('blob:') && !url.startsWith('data:')) problems.push(`request ${url}`);
  });
  page.on('pageerror', (err) => problems.push(`error ${err}`));
  return { page, context, problems };
}

/**
 * What the person sees once the viewer shows its first content and has settled: the
 * name in the file strip, the viewer's marked parts and the viewer area's text.
 */
async function seen(page, check) {
  const probe = firstContentProbe.toString();
  const state = await page.waitForFunction(
    ({ probe: source, check: c }) => new Function(`return (${source})`)()(c),
    { probe, check },
    { timeout: 60_000, polling: 100 },
  );
  assert.equal(await state.jsonValue(), true, 'first content, not a failure');
  // Settled: the same for 1.5 s on end (text layers and lazy parts come after the first content).
  let last = null;
  let same = 0;
  for (let i = 0; i < 120 && same < 6; i++) {
    const now = await page.evaluate(() => {
      const area = document.querySelector('[data-testid=viewer-area]');
      // The text the person reads, also inside shadow trees and the viewers' own frames.
      const texts = [];
      const collect = (root) => {
        for (const child of root.children) if (child instanceof HTMLElement) texts.push(child.innerText);
        for (const el of root.querySelectorAll('*')) {
          if (el.shadowRoot) collect(el.shadowRoot);
          if (el instanceof HTMLIFrameElement) {
            try {
              if (el.contentDocument?.body) collect(el.contentDocument.body);
            } catch {
              // another origin's frame: nothing of ours to read
            }
          }
        }
      };
      if (area) collect(area);
      return JSON.stringify({
        name: document.querySelector('[data-testid=file-strip]')?.textContent ?? null,
        parts: Array.from(area?.querySelectorAll('[data-testid]') ?? [], (e) => e.getAttribute('data-testid')),
        text: texts.join(' ').replace(/\s+/g, ' ').trim(),
      });
    });
    same = now === last ? same + 1 : 0;
    last = now;
    await page.waitForTimeout(250);
  }
  return JSON.parse(last);
}

async function droppedOnLinux(file, check) {
  const { page, context, problems } = await newPage(linux.origin);
  try {
    await page.goto(linux.origin + '/');
    await page.waitForSelector('[data-testid=drop-zone]');
    await page.evaluate(
      ({ name, b64 }) => {
        const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
        const dt = new DataTransfer();
        dt.items.add(new File([bytes], name, { lastModified: Date.now() }));
        document.querySelector('[data-testid=drop-zone]').dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
      },
      { name: basename(file), b64: readFileSync(file).toString('base64') },
    );
    const view = await seen(page, check);
    assert.deepEqual(problems, []);
    return view;
  } finally {
    await context.close();
  }
}

async function grantedUnderWine(url, check) {
  const origin = new URL(url).origin;
  const { page, context, problems } = await newPage(origin);
  try {
    await page.goto(url);
    const view = await seen(page, check);
    assert.equal(new URL(page.url()).hash, '', 'the grant left the address');
    assert.deepEqual(problems, []);
    return view;
  } finally {
    await context.close();
  }
}

let server;

test('files handed to the program open exactly as when dropped on the Linux page', async () => {
  server = await startServe(prefix);
  for (const [kind, rel, check] of KINDS) {
    const file = join(corpus, rel);
    const { url } = await handOver(prefix, file);
    assert.match(url, /#open=[0-9a-f]{32}$/, kind);
    const wine = await grantedUnderWine(url, check);
    const reference = await droppedOnLinux(file, check);
    assert.ok(reference.text.length > 0 || reference.parts.length > 0, `${kind}: the reference shows something`);
    assert.deepEqual(wine, reference, kind);
    console.log(`${kind}: the same ${wine.parts.length} marked parts and ${wine.text.length} characters of text`);
  }
});

test('the settings menu quits the program', async () => {
  const { page, context, problems } = await newPage(server.origin);
  try {
    await page.goto(server.origin + '/');
    await page.getByRole('button', { name: '设置' }).click();
    await page.getByTestId('quit-program').click();
    await page.getByTestId('program-quit').waitFor();
    assert.equal(await within(server.exited, 10_000), 0);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
  }
});

test('an open page keeps the program; closing the last one ends it soon after', async () => {
  const s = await startServe(prefix, ['--first-page-ms', '3000', '--silent-ms', '120000', '--after-last-ms', '1000']);
  const { page, context } = await newPage(s.origin);
  await page.goto(s.origin + '/');
  assert.equal(await within(s.exited, 5000), 'timeout', 'kept past the wait for the first page');
  await page.close({ runBeforeUnload: false });
  await context.close();
  assert.equal(await within(s.exited, 15_000), 0, 'the goodbye ended it, not the silence');
});
