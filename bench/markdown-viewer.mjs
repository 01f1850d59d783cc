// Prints: ms from a 1 MB Markdown document chosen to its last paragraph rendered and
// painted, with the longest task that blocked the interface thread.
// usage: node bench/markdown-viewer.mjs FILE.md
import { statSync } from 'node:fs';
import { launchBrowser, median, startBuilds, timedPage } from './page-timing.mjs';

const [file] = process.argv.slice(2);
const RUNS = Number(process.env.RUNS ?? 5);

const { builds, stop } = await startBuilds();
const browser = await launchBrowser();
try {
  const runs = [];
  for (let i = 0; i < RUNS; i++) {
    const r = await timedPage(
      browser,
      builds.at(-1).server.origin,
      file,
      { whole: { selector: '.markdown-body > .md-section:last-child > p:last-child, .markdown-body > p:last-child', text: 'THE END' } },
      async (_p, seen) => seen('whole'),
    );
    runs.push(r);
    console.log(`run ${i + 1}: ${JSON.stringify(r)}`);
  }
  const kb = Math.round(statSync(file).size / 1024);
  console.log(`\n${kb} KB Markdown (median of ${RUNS} runs; ms)`);
  console.log(`chosen -> whole document painted   ${median(runs.map((r) => r.whole))}   budget ≤ 200`);
  console.log(`longest blocked task               ${median(runs.map((r) => r.longest))}`);
} finally {
  await browser.close();
  await stop();
}
