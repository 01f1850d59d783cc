#!/usr/bin/env node
// Lists the third-party code the program carries, with each licence text:
// every npm package the built document depends on at run time (the production
// closure of web/package-lock.json) and the C/C++ code compiled into the host.
//   node scripts/third-party-licenses.mjs [--debian] OUT
// --debian: long standard licences that every Debian system carries in
// /usr/share/common-licenses are named there instead of repeated.
import { existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const args = process.argv.slice(2);
const debian = args[0] === '--debian';
const out = debian ? args[1] : args[0];
if (!out) {
  console.error('usage: third-party-licenses.mjs [--debian] OUT');
  process.exit(2);
}

const lock = JSON.parse(readFileSync(join(root, 'web/package-lock.json'), 'utf8'));
const LICENSE_FILE = /^(licen[cs]e|copying|notice)(\.|-|$)/i;

function licenceText(dir) {
  if (!existsSync(dir)) return null;
  const names = readdirSync(dir).filter((n) => LICENSE_FILE.test(n)).sort();
  if (names.length === 0) return null;
  return names.map((n) => readFileSync(join(dir, n), 'utf8').trimEnd()).join('\n\n');
}

const packages = [];
for (const [path, meta] of Object.entries(lock.packages ?? {})) {
  if (!path.startsWith('node_modules/') || meta.dev || meta.devOptional || meta.optional) continue;
  const name = path.slice(path.lastIndexOf('node_modules/') + 'node_modules/'.length);
  packages.push({ name, version: meta.version, license: meta.license ?? 'see text', dir: join(root, 'web', path) });
}
packages.sort((a, b) => (a.name === b.name ? a.version.localeCompare(b.version) : a.name < b.name ? -1 : 1));

// Compiled into the host from Debian's development packages (header-only).
const native = [
  {
    name: 'nlohmann-json',
    version: '3.11',
    license: 'MIT',
    text: licenceText('/usr/share/doc/nlohmann-json3-dev') ?? readIfExists('/usr/share/doc/nlohmann-json3-dev/copyright'),
  },
];

function readIfExists(path) {
  return existsSync(path) ? readFileSync(path, 'utf8').trimEnd() : null;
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
  return result.trimEnd();
}

const seen = new Set();
const parts = [
  'Velarix (晴川文阅)',
  '',
  'This program carries the following third-party code. Each entry names the',
  'package, its version and licence, followed by the licence text it ships.',
  '',
];
for (const p of [...packages, ...native]) {
  const key = `${p.name}@${p.version}`;
  if (seen.has(key)) continue;
  seen.add(key);
  const raw = p.text ?? licenceText(p.dir) ?? `Licence: ${p.license} (the package ships no separate licence text).`;
  const text = debian ? referCommonLicenses(raw) : raw;
  parts.push('-'.repeat(72), `${p.name} ${p.version} — ${p.license}`, '', text, '');
}
writeFileSync(out, parts.join('\n'));
console.log(`third-party-licenses: ${seen.size} entries -> ${out}`);
