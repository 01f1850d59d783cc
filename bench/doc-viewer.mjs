// Prints: time from a large Word 97-2003 document chosen to its first screen painted
// and to the whole document attached and painted, with the longest task that blocked
// the interface thread, for the current build (and an earlier one with
// VELARIX_SERVE_BEFORE); beside them the converter alone (the WebAssembly module in
// node, as bench/doc-converter.mjs runs it) on the same file.
// usage: node bench/doc-viewer.mjs FILE.doc MODULE.wasm
import { fileURLToPath } from 'node:url';
import { launchBrowser, median, printTable, run, startBuilds, timedPage } from './page-timing.mjs';

const [file, wasm] = process.argv.slice(2);
const RUNS = Number(process.env.RUNS ?? 3);
// The fixture's last paragraph: once it is in the page, every slice is.
const LAST = 'End of the benchmark document.';

const { builds, stop } = await startBuilds();
const browser = await launchBrowser();
try {
  const runs = builds.map(() => []);
  const converter = [];
  for (let i = 0; i < RUNS; i++) {
    for (const [b, build] of builds.entries()) {
      const r = await timedPage(
        browser,
        build.server.origin,
        file,
        // Cheap selectors only: they are matched on every change of the page.
        { first: '.msdoc-root p', whole: { selector: '.msdoc-root > p:last-child, .msdoc-slice:last-child > p:last-child', text: LAST } },
        async (_page, seen) => {
          await seen('first');
          await seen('whole');
        },
      );
      runs[b].push(r);
      console.log(`run ${i + 1} ${build.label}: ${JSON.stringify(r)}`);
    }
    const once = JSON.parse(await run(process.execPath, [fileURLToPath(new URL('./doc-converter.mjs', import.meta.url)), '--wasm-once', wasm, file]));
    converter.push({ whole: Math.round(once.convertMs) });
    console.log(`run ${i + 1} converter alone: ${converter.at(-1).whole} ms`);
  }
  printTable(
    `${file.split('/').pop()} in the DOC viewer`,
    [
      ['chosen -> first screen painted', 'first'],
      ['chosen -> whole document painted', 'whole'],
      ['longest blocked task', 'longest'],
    ],
    [...builds, { label: 'converter alone' }],
    [...runs, converter],
    { first: 2000, longest: 200 },
  );
  console.log(`(converter alone: conversion only, in node; median ${median(converter.map((c) => c.whole))} ms)`);
} finally {
  await browser.close();
  await stop();
}
