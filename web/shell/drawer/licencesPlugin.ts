// Build step: the list of third-party code the document really carries — every
// npm package with a module in the bundle or in a worker bundle, plus the fonts
// generated into the build — with each licence text, as legal/THIRD-PARTY-LICENSES.md.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import type { Plugin } from 'vite';

export const LICENCES_FILE = 'legal/THIRD-PARTY-LICENSES.md';

const LICENCE_FILE = /^(licen[cs]e|copying|notice)(\.|-|$)/i;

export interface BundledPackage {
  name: string;
  version: string;
  licence: string;
  text: string;
}

/** The package directory and name of a module id inside node_modules, or null. */
export function packageOf(id: string): { name: string; dir: string } | null {
  const clean = id.replace(/^\0/, '').split('?')[0];
  const at = clean.lastIndexOf('/node_modules/');
  if (at < 0) return null;
  const rest = clean.slice(at + '/node_modules/'.length).split('/');
  const name = rest[0].startsWith('@') ? `${rest[0]}/${rest[1]}` : rest[0];
  if (!name || name.startsWith('.')) return null;
  return { name, dir: clean.slice(0, at + '/node_modules/'.length) + name };
}

function licenceText(dir: string): string | null {
  if (!existsSync(dir)) return null;
  const names = readdirSync(dir)
    .filter((n) => LICENCE_FILE.test(n))
    .sort();
  if (names.length === 0) return null;
  return names.map((n) => readFileSync(join(dir, n), 'utf8').trimEnd()).join('\n\n');
}

export function describePackage(dir: string, name: string): BundledPackage {
  const meta = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8')) as { version?: string; license?: unknown };
  const licence = typeof meta.license === 'string' ? meta.license : 'see text';
  return {
    name,
    version: meta.version ?? '?',
    licence,
    text: licenceText(dir) ?? `The package names its licence as ${licence} and ships no separate text.`,
  };
}

/** Fences longer than any run of backticks in the text, so the text shows as it is. */
function fenced(text: string): string {
  const longest = Math.max(2, ...(text.match(/`+/g) ?? []).map((r) => r.length));
  const fence = '`'.repeat(longest + 1);
  return `${fence}\n${text}\n${fence}`;
}

export function licencesMarkdown(packages: BundledPackage[]): string {
  const parts = [
    '# 开源许可',
    '',
    `本产品包含以下 ${packages.length} 个第三方组件，各自按其许可条款提供。每一项列出名称、版本、许可证及其随附的许可文本。`,
    '',
  ];
  for (const p of packages) {
    parts.push(`## ${p.name} ${p.version}`, '', `许可证：${p.licence}`, '', fenced(p.text), '');
  }
  return parts.join('\n');
}

/** Fonts generated into the build from Debian's packages, when present. */
function buildFonts(outDir: string): BundledPackage[] {
  const fonts: BundledPackage[] = [];
  const noto = '/usr/share/doc/fonts-noto-cjk/copyright';
  if (existsSync(join(outDir, 'fonts')) && existsSync(noto)) {
    fonts.push({ name: 'Noto Sans CJK (as Velarix Sans SC)', version: 'Debian fonts-noto-cjk', licence: 'OFL-1.1', text: readFileSync(noto, 'utf8').trimEnd() });
  }
  return fonts;
}

export function licencesPlugin(): { main: Plugin; worker: () => Plugin } {
  const seen = new Map<string, string>();
  const collect = (ids: Iterable<string>) => {
    for (const id of ids) {
      const pkg = packageOf(id);
      if (pkg && !seen.has(pkg.name)) seen.set(pkg.name, pkg.dir);
    }
  };
  let outDir = 'dist';
  const main: Plugin = {
    name: 'velarix-licences',
    apply: 'build',
    configResolved(config) {
      outDir = config.build.outDir;
    },
    generateBundle() {
      collect(this.getModuleIds());
      const packages = [...seen.entries()]
        .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
        .map(([name, dir]) => describePackage(dir, name));
      this.emitFile({ type: 'asset', fileName: LICENCES_FILE, source: licencesMarkdown([...packages, ...buildFonts(outDir)]) });
    },
  };
  const worker = (): Plugin => ({
    name: 'velarix-licences-worker',
    apply: 'build',
    generateBundle() {
      collect(this.getModuleIds());
    },
  });
  return { main, worker };
}
