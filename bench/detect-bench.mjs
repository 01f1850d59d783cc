#!/usr/bin/env node
// Detection cost on a 1 KiB buffer against a 1 GiB buffer with the same head.
// The cost should not depend on the size. Usage: node bench/detect-bench.mjs
// Node 20 cannot run TypeScript, so detect.ts is transpiled on the fly with the
// project's own TypeScript compiler (no extra packages).
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const webDir = new URL('../web/', import.meta.url);
const require = createRequire(new URL('package.json', webDir));
const ts = require('typescript');

async function loadDetect() {
  const source = readFileSync(new URL('shell/detect.ts', webDir), 'utf8');
  const js = ts
    .transpileModule(source, {
      compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
    })
    .outputText.replace(/from ['"]jszip['"]/, `from '${pathToFileURL(require.resolve('jszip')).href}'`);
  const dir = mkdtempSync(join(tmpdir(), 'velarix-detect-bench-'));
  try {
    const file = join(dir, 'detect.mjs');
    writeFileSync(file, js);
    return await import(pathToFileURL(file).href);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const { detectFileKind } = await loadDetect();

const KIB = 1024;
const GIB = KIB * KIB * KIB;
const ITERATIONS = 200_000;

function withHead(size, head) {
  const bytes = new Uint8Array(size);
  bytes.set(head);
  return bytes;
}

// Text is the worst case: the whole 512-byte probe and the 64-byte decode run.
const textHead = new Uint8Array(KIB).fill(0x61);
const pngHead = Uint8Array.of(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a);

function nsPerCall(bytes, name) {
  let sink = 0;
  for (let i = 0; i < 10_000; i++) sink += detectFileKind(bytes, name).length;
  const start = process.hrtime.bigint();
  for (let i = 0; i < ITERATIONS; i++) sink += detectFileKind(bytes, name).length;
  const ns = Number(process.hrtime.bigint() - start) / ITERATIONS;
  if (sink === 0) throw new Error('unreachable');
  return ns;
}

const t0 = process.hrtime.bigint();
const huge = new Uint8Array(GIB);
const allocMs = Number(process.hrtime.bigint() - t0) / 1e6;
console.log(`allocated 1 GiB in ${allocMs.toFixed(1)} ms; ${ITERATIONS} calls per figure`);
console.log('content  name      1 KiB (ns/call)  1 GiB (ns/call)  ratio 1 GiB / 1 KiB');

for (const [label, head, name] of [
  ['text', textHead, 'notes.txt'],
  ['png', pngHead, 'photo.png'],
]) {
  const small = withHead(KIB, head);
  huge.fill(0, 0, KIB);
  huge.set(head);
  const kind = detectFileKind(huge, name);
  const a = nsPerCall(small, name);
  const b = nsPerCall(huge, name);
  console.log(
    `${label.padEnd(8)} ${name.padEnd(9)} ${a.toFixed(1).padStart(15)}  ${b.toFixed(1).padStart(15)}  ${(b / a).toFixed(2).padStart(8)}   (${kind})`,
  );
}
