import { afterEach, describe, expect, test } from 'vitest';
import { DOCUMENT_SCOPE_ATTRIBUTE, scopeStyleElements, scopeStyleSheet, splitSelectorList, type CssParser } from './scopedStyles';

// jsdom has no constructable sheets; its own parser is reached through a style element.
const jsdomParser: CssParser = (css) => {
  const style = document.createElement('style');
  style.textContent = css;
  document.head.append(style);
  const rules = style.sheet?.cssRules ?? null;
  style.remove();
  return rules;
};

const INJECTED = '.docx p { font-family: X;}body>*{display:none!important}html{background:#c00} .docx span{color:red}';

afterEach(() => {
  document.head.replaceChildren();
  document.body.replaceChildren();
});

describe('scopeStyleSheet', () => {
  test('a value that closes its rule cannot reach the page: every rule applies only inside the scope', () => {
    const css = scopeStyleSheet(INJECTED, jsdomParser);
    const style = document.createElement('style');
    style.textContent = css;
    document.head.append(style);
    document.body.innerHTML = `<header id="shell">shell</header><div ${DOCUMENT_SCOPE_ATTRIBUTE}><div class="docx"><span id="inner">t</span></div></div>`;
    expect(getComputedStyle(document.getElementById('shell')!).display).toBe('block');
    expect(getComputedStyle(document.getElementById('inner')!).color).toBe('rgb(255, 0, 0)');
    for (const selector of css.split('\n').filter(Boolean).map((line) => line.slice(0, line.indexOf('{')))) {
      for (const part of splitSelectorList(selector)) expect(part.startsWith(`:where([${DOCUMENT_SCOPE_ATTRIBUTE}]) `)).toBe(true);
    }
  });

  test.each([
    ['@import url(http://x/a.css); p{color:red}', /@import/],
    ['@page { margin: 0 }', /@page/],
    ['@keyframes spin { to { color: red } }', /@keyframes/],
    ['p { background: url(http://x/bg.png) }', /http:\/\/x/],
  ])('%j loses what is global or fetches', (css, gone) => {
    expect(scopeStyleSheet(css, jsdomParser)).not.toMatch(gone);
  });

  test('media blocks keep their rules, scoped', () => {
    expect(scopeStyleSheet('@media print { a, b > c { color: red } }', jsdomParser)).toMatch(
      /^@media print \{\n:where\(\[data-document-scope\]\) a, :where\(\[data-document-scope\]\) b > c \{ color: red; \}/,
    );
  });

  test('without a parser the document gets no styles at all', () => {
    const style = document.createElement('style');
    style.textContent = INJECTED;
    scopeStyleElements([style], () => null);
    expect(style.textContent).toBe('');
  });
});

test.each([
  ['a, b', ['a', 'b']],
  ['a:is(b, c), d', ['a:is(b, c)', 'd']],
  ['[title="x,y"], e', ['[title="x,y"]', 'e']],
  ['.a\\,b, f', ['.a\\,b', 'f']],
])('splitSelectorList(%j)', (list, parts) => expect(splitSelectorList(list)).toEqual(parts));
