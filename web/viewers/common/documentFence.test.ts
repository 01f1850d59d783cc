import { describe, expect, test } from 'vitest';
import { DOCX_LINKS, DOC_LINKS, RTF_LINKS, cleanFontFamily, cleanFontName, fenceLinks, type LinkRule } from './documentFence';

/** What `rule` leaves of one anchor: its href (null = none), whether it opens a new context, or 'text' when it stopped being an anchor. */
function after(rule: LinkRule, href: string | null): string | null | [string | null, boolean] {
  const root = document.createElement('div');
  const a = document.createElement('a');
  if (href !== null) a.setAttribute('href', href);
  a.textContent = 'label';
  root.append(a);
  fenceLinks(root, rule);
  const left = root.querySelector('a');
  if (!left) {
    expect(root.textContent).toBe('label');
    return 'text';
  }
  return [left.getAttribute('href'), left.getAttribute('target') === '_blank'];
}

describe('link rules, side by side', () => {
  // href, then DOCX, RTF and DOC outcomes.
  test.each([
    ['https://example.com/', ['https://example.com/', true], ['https://example.com/', true], 'text'],
    ['mailto:a@b.c', ['mailto:a@b.c', true], ['mailto:a@b.c', true], 'text'],
    ['other.doc', ['other.doc', true], ['other.doc', true], 'text'],
    ['#mark', ['#mark', false], ['#mark', true], ['#mark', false]],
    ['#', [null, false], ['#', true], 'text'],
    ['', [null, false], ['', true], 'text'],
    ['file:///etc/passwd', [null, false], [null, false], 'text'],
    ['java\tscript:alert(1)', [null, false], [null, false], 'text'],
  ] as const)('%j', (href, docx, rtf, doc) => {
    expect(after(DOCX_LINKS, href)).toEqual(docx);
    expect(after(RTF_LINKS, href)).toEqual(rtf);
    expect(after(DOC_LINKS, href)).toEqual(doc);
  });

  test('an anchor without href: named targets stay everywhere, a bare one is text under the DOC rule', () => {
    const root = document.createElement('div');
    root.innerHTML = '<a name="n">named</a><a id="i">id</a><a>bare</a>';
    fenceLinks(root, DOC_LINKS);
    expect(Array.from(root.querySelectorAll('a'), (a) => a.textContent)).toEqual(['named', 'id']);
    expect(after(DOCX_LINKS, null)).toEqual([null, false]);
  });
});

describe('font names', () => {
  test.each([
    ['Calibri', 'Calibri'],
    ['Times New Roman  ', 'Times New Roman'],
    ['宋体', '宋体'],
    ['X;}body>*{display:none!important}html{background:#c00}', 'Xbody*displaynone!importanthtmlbackground#c00'],
    ['a"b\'c\\d(e)f<g>h&i', 'abcdefghi'],
    ['\u0000\u001f\u007f', ''],
    ['x'.repeat(200), 'x'.repeat(96)],
  ])('%j → %j', (name, out) => expect(cleanFontName(name)).toBe(out));

  test.each([
    ["'Times New Roman', Arial", "'Times New Roman', Arial"],
    ['X;}body{display:none}', 'Xbodydisplaynone'],
    ["'', , serif", 'serif'],
  ])('family list %j → %j', (list, out) => expect(cleanFontFamily(list)).toBe(out));
});
