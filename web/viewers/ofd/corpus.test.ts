// Every OFD file of the shared corpus: each page draws, and the characters
// its pages show are the characters of the text codes in the parts, counted
// here independently (unzip and a plain pattern over the XML, no DOM).
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { ResourceScope } from '../common/resourceScope';
import { OfdSession } from './ofdSession';

const DIR = resolve(__dirname, '../../../../shared/corpus/ofd');
const present = existsSync(DIR);

/** What each case is in the corpus for; every file is checked, these say which feature it carries. */
const CASES: Record<string, string> = {
  'ofdrw_converter_1.ofd': 'invoice: DeltaX runs with g, template page, annotation, seal, JBIG2 picture',
  'ofdrw_layout_fptpl.ofd': 'invoice built from five template pages',
  'ofdrw_converter_ano.ofd': 'embedded TrueType and CFF fonts, pictures, annotations on three pages',
  'ofdrw_converter_y.ofd': 'composite graphic units with clip areas, embedded fonts, pictures',
  'ofdrw_converter_draw_param_ref.ofd': 'draw parameters by reference, two templates, a seal with OFD content',
  'ofdrw_converter_h.ofd': 'two seals with PNG pictures, five pages',
  'ofdrw_reader_SESV4SignDoc.ofd': 'a version 4 seal',
  'ofdbox_font-test-suwell.ofd': 'embedded fonts (Suwell)',
  'ofdbox_font-test-foxit.ofd': 'embedded OpenType fonts (Foxit)',
  'ofdrw_layout_AddWatermarkAnnot.ofd': 'watermark annotations on six pages, a picture',
  'ofdrw_reader_path_unstd.ofd': 'template pages under an unusual folder, abbreviated paths',
  'zc310_helloworld.ofd': 'two pages, minimal',
};


const decodeEntities = (s: string): string =>
  s
    .replace(/&#x([0-9a-f]+);/gi, (_, h: string) => String.fromCodePoint(parseInt(h, 16)))
    .replace(/&#(\d+);/g, (_, d: string) => String.fromCodePoint(Number(d)))
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&quot;/g, '"')
    .replace(/&apos;/g, "'")
    .replace(/&amp;/g, '&');

const read = (file: string, part: string): string | null => {
  try {
    return execFileSync('unzip', ['-p', file, part], { encoding: 'utf8', maxBuffer: 1 << 28, stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    return null;
  }
};

/** `ref` seen from the folder of `base`, as the package names its parts. */
function partPath(base: string, ref: string): string {
  const out = ref.startsWith('/') ? [] : base.split('/').slice(0, -1);
  for (const seg of ref.split('/')) {
    if (seg === '..') out.pop();
    else if (seg && seg !== '.') out.push(seg);
  }
  return out.join('/');
}

const attr = (tag: string, name: string): string | null => new RegExp(`\\b${name}="([^"]*)"`).exec(tag)?.[1] ?? null;
const tags = (xml: string, name: string): string[] => [...xml.matchAll(new RegExp(`<(?:\\w+:)?${name}\\b[^>]*>`, 'g'))].map((m) => m[0]);
const elementText = (xml: string, name: string): string[] =>
  [...xml.matchAll(new RegExp(`<(?:\\w+:)?${name}>([^<]*)</(?:\\w+:)?${name}>`, 'g'))].map((m) => m[1].trim());
const textCodes = (xml: string): string[] =>
  [...xml.matchAll(/<(?:\w+:)?TextCode\b[^>]*>(?:<!\[CDATA\[([\s\S]*?)\]\]>|([^<]*))<\/(?:\w+:)?TextCode>/g)].map((m) =>
    m[1] !== undefined ? m[1] : decodeEntities(m[2]),
  );

/**
 * The characters a reader of the parts expects on the pages: the text codes of each listed
 * page, of the template pages it names, of the composite units it draws (once per use) and of
 * its annotations. Whitespace is left out.
 */
function referenceChars(file: string): Map<string, number> {
  const counts = new Map<string, number>();
  const add = (texts: string[]) => {
    for (const t of texts) for (const ch of t) if (/\S/u.test(ch)) counts.set(ch, (counts.get(ch) ?? 0) + 1);
  };
  const docPath = partPath('OFD.xml', elementText(read(file, 'OFD.xml') ?? '', 'DocRoot')[0]);
  const docXml = read(file, docPath) ?? '';
  const templates = new Map(tags(docXml, 'TemplatePage').map((t) => [attr(t, 'ID'), partPath(docPath, attr(t, 'BaseLoc') ?? '')]));
  // Composite units by ID, with the text codes of each.
  const units = new Map<string, string>();
  for (const res of [...elementText(docXml, 'PublicRes'), ...elementText(docXml, 'DocumentRes')]) {
    const xml = read(file, partPath(docPath, res)) ?? '';
    for (const m of xml.matchAll(/<(?:\w+:)?CompositeGraphicUnit\b[^>]*\bID="([^"]*)"[^>]*>([\s\S]*?)<\/(?:\w+:)?CompositeGraphicUnit>/g)) units.set(m[1], m[2]);
  }
  const drawn = (xml: string) => {
    add(textCodes(xml));
    for (const t of tags(xml, 'CompositeObject')) add(textCodes(units.get(attr(t, 'ResourceID') ?? '') ?? ''));
  };
  const annots = new Map<string, string[]>();
  const annotsRef = elementText(docXml, 'Annotations')[0];
  if (annotsRef) {
    const listPath = partPath(docPath, annotsRef);
    const list = read(file, listPath) ?? '';
    for (const m of list.matchAll(/<(?:\w+:)?Page\b[^>]*PageID="([^"]*)"[^>]*>([\s\S]*?)<\/(?:\w+:)?Page>/g)) {
      annots.set(m[1], [...(annots.get(m[1]) ?? []), ...elementText(m[2], 'FileLoc').map((loc) => partPath(listPath, loc))]);
    }
  }
  const pagesXml = /<(?:\w+:)?Pages>([\s\S]*?)<\/(?:\w+:)?Pages>/.exec(docXml)?.[1] ?? '';
  for (const page of tags(pagesXml, 'Page')) {
    const xml = read(file, partPath(docPath, attr(page, 'BaseLoc') ?? '')) ?? '';
    drawn(xml);
    for (const t of tags(xml, 'Template')) drawn(read(file, templates.get(attr(t, 'TemplateID')) ?? '') ?? '');
    for (const a of annots.get(attr(page, 'ID') ?? '') ?? []) drawn(read(file, a) ?? '');
  }
  return counts;
}

function shownChars(svgs: string[]): Map<string, number> {
  const counts = new Map<string, number>();
  for (const svg of svgs) {
    const doc = new DOMParser().parseFromString(svg, 'image/svg+xml');
    for (const text of Array.from(doc.getElementsByTagName('text'))) {
      // A seal's own page is a picture of the seal, not the document's text.
      if (text.closest('.ofd-seal')) continue;
      for (const ch of text.textContent ?? '') if (/\S/u.test(ch)) counts.set(ch, (counts.get(ch) ?? 0) + 1);
    }
  }
  return counts;
}

function total(m: Map<string, number>): number {
  let n = 0;
  for (const v of m.values()) n += v;
  return n;
}

describe.skipIf(!present)('shared corpus: OFD pages show the text of their parts', () => {
  const files = present ? readdirSync(DIR).filter((f) => f.endsWith('.ofd')).sort() : [];

  it('names a case for each feature the viewer draws', () => {
    for (const name of Object.keys(CASES)) expect(files).toContain(name);
  });

  it.each(files)('%s', async (name) => {
    const path = join(DIR, name);
    const scope = new ResourceScope();
    try {
      const session = await OfdSession.open(new Uint8Array(readFileSync(path)), { scope, fonts: null });
      const svgs: string[] = [];
      for (let i = 0; i < session.pageCount; i++) {
        const page = await session.renderPage(i);
        expect(page.truncated).toBe(false);
        expect(page.svg.startsWith('<svg')).toBe(true);
        svgs.push(page.svg);
      }
      const reference = referenceChars(path);
      const shown = shownChars(svgs);
      // Every character of the parts reaches a page, and nothing else does.
      const missing = [...reference].filter(([ch, n]) => (shown.get(ch) ?? 0) < n).map(([ch]) => ch);
      expect(missing.join('')).toBe('');
      expect(total(shown)).toBe(total(reference));
    } finally {
      scope.dispose();
    }
  });
});
