#!/usr/bin/env node
// The package's copyright file from the list the document itself carries
// (legal/THIRD-PARTY-LICENSES.md, made by the web build from what is really
// bundled), plus the C++ code compiled into the host. Long standard licences
// that every Debian system has in /usr/share/common-licenses are named there
// instead of repeated.
//   node scripts/debian-copyright.mjs THIRD-PARTY-LICENSES.md OUT
import { existsSync, readFileSync, writeFileSync } from 'node:fs';

const [input, out] = process.argv.slice(2);
if (!input || !out) {
  console.error('usage: debian-copyright.mjs THIRD-PARTY-LICENSES.md OUT');
  process.exit(2);
}

// Where a standard text starts and ends inside a licence file, and its name on Debian.
const COMMON_LICENSES = [
  { start: /^\s*Apache License\s*\n\s*Version 2\.0, January 2004/m, end: /END OF TERMS AND CONDITIONS/, file: 'Apache-2.0' },
  { start: /^\s*GNU GENERAL PUBLIC LICENSE\s*\n\s*Version 3/m, end: null, file: 'GPL-3' },
  { start: /^\s*GNU GENERAL PUBLIC LICENSE\s*\n\s*Version 2/m, end: null, file: 'GPL-2' },
  { start: /^Mozilla Public License Version 2\.0/m, end: /defined by the Mozilla Public License, v\. 2\.0\./, file: 'MPL-2.0' },
];

function referCommonLicenses(text) {
  let result = text;
  for (const { start, end, file } of COMMON_LICENSES) {
    const from = result.search(start);
    if (from < 0) continue;
    const tail = result.slice(from);
    const endAt = end ? tail.search(end) : -1;
    const lineEnd = endAt < 0 ? -1 : tail.indexOf('\n', endAt);
    const to = endAt < 0 || lineEnd < 0 ? result.length : from + lineEnd + 1;
    result = `${result.slice(0, from)}The full text of this licence is in /usr/share/common-licenses/${file}.\n${result.slice(to)}`;
  }
  return result;
}

// Each entry of the list: "## name version", "许可证：licence", then the fenced text.
const entries = [];
const markdown = readFileSync(input, 'utf8');
const ENTRY = /^## (.+)\n\n许可证：(.+)\n\n(`{3,})\n([\s\S]*?)\n\3$/gm;
for (const m of markdown.matchAll(ENTRY)) entries.push({ title: m[1], licence: m[2], text: m[4] });
if (entries.length === 0) {
  console.error(`debian-copyright: no entries in ${input}`);
  process.exit(1);
}

const nlohmann = '/usr/share/doc/nlohmann-json3-dev/copyright';
if (existsSync(nlohmann)) {
  entries.push({ title: 'nlohmann-json (compiled into the program)', licence: 'MIT', text: readFileSync(nlohmann, 'utf8').trimEnd() });
}

const parts = [
  'Velarix (晴川文阅)',
  '',
  'This program carries the following third-party code. Each entry names the',
  'component, its version and licence, followed by the licence text it ships.',
  '',
];
for (const e of entries) {
  parts.push('-'.repeat(72), `${e.title} — ${e.licence}`, '', referCommonLicenses(e.text).trimEnd(), '');
}
writeFileSync(out, parts.join('\n'));
console.log(`debian-copyright: ${entries.length} entries -> ${out}`);
