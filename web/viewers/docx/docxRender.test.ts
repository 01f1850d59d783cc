import { parseAsync, renderDocument } from 'docx-preview';
import { beforeEach, describe, expect, test } from 'vitest';
import { DOCX_RENDER_OPTIONS, cleanDocxStyleValues } from './docxRender';
import { fontInjection } from './fixtures/makeDocx.mjs';

const PAYLOAD = 'X;}body>*{display:none!important}html{background:#c00}';

beforeEach(() => {
  (SVGElement.prototype as unknown as { getBBox: () => DOMRect }).getBBox = () => new DOMRect();
});

/** Every style text the library produces: its style elements and the inline styles. */
async function producedCss(clean: boolean): Promise<string> {
  const doc = await parseAsync(await fontInjection(PAYLOAD), DOCX_RENDER_OPTIONS);
  if (clean) cleanDocxStyleValues(doc);
  const nodes = await renderDocument(doc, DOCX_RENDER_OPTIONS);
  const parts: string[] = [];
  for (const node of nodes) {
    if (!(node instanceof Element)) continue;
    for (const el of [node, ...Array.from(node.querySelectorAll('*'))]) {
      if (el.localName === 'style') parts.push(el.textContent ?? '');
      const inline = el.getAttribute('style');
      if (inline) parts.push(inline);
    }
  }
  return parts.join('\n');
}

describe('style values from the document', () => {
  test('both injection points reach the style text raw when left alone', async () => {
    const css = await producedCss(false);
    // w:rFonts in a style and the theme's a:latin typeface.
    expect(css.split(PAYLOAD).length - 1).toBeGreaterThanOrEqual(2);
  });

  test('cleaned, neither w:rFonts nor a:latin typeface can close a rule', async () => {
    const css = await producedCss(true);
    expect(css).not.toContain('}body');
    expect(css).not.toContain('{display');
    expect(css).not.toContain('html{');
    expect(css).toContain('Xbody*displaynone!importanthtmlbackground#c00');
    expect(css).toMatch(/--docx-minorHAnsi-font: 'Xbody\*displaynone!importanthtmlbackground#c00'|--docx-minorHAnsi-font: Xbody\*displaynone!importanthtmlbackground#c00/);
  });
});
