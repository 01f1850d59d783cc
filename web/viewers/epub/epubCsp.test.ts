import { describe, expect, test } from 'vitest';
import { EPUB_CHAPTER_CSP, injectEpubCsp } from './epubCsp';

const parse = (markup: string, type: DOMParserSupportedType) => new DOMParser().parseFromString(markup, type);
const metas = (doc: Document) => Array.from(doc.querySelectorAll('meta[data-velarix-csp]'));

describe('injectEpubCsp', () => {
  test.each([
    ['an HTML chapter', () => parse('<html><head><title>t</title></head><body><p>x</p></body></html>', 'text/html'), 'head'],
    [
      'an XHTML chapter',
      () => parse('<html xmlns="http://www.w3.org/1999/xhtml"><head><title>t</title></head><body/></html>', 'application/xhtml+xml'),
      'head',
    ],
    ['an SVG chapter without head', () => parse('<svg xmlns="http://www.w3.org/2000/svg"><rect/></svg>', 'image/svg+xml'), 'svg'],
  ])('adds one policy element to %s', (_, make, parentName) => {
    const doc = make();
    injectEpubCsp({ document: doc });
    const [meta, ...rest] = metas(doc);
    expect(rest).toHaveLength(0);
    expect(meta.getAttribute('http-equiv')).toBe('Content-Security-Policy');
    expect(meta.getAttribute('content')).toBe(EPUB_CHAPTER_CSP);
    expect(meta.getAttribute('data-velarix-csp')).toBe('1');
    expect(meta.parentElement?.localName).toBe(parentName);
    // First in its parent, ahead of anything that loads.
    expect(meta.parentElement?.firstElementChild).toBe(meta);
  });

  test('the policy text is exact', () => {
    expect(EPUB_CHAPTER_CSP).toBe("default-src 'none'; img-src data: blob:; style-src 'unsafe-inline'; font-src data: blob:");
  });

  test('a chapter already marked is left alone, even when called again', () => {
    const doc = parse(
      '<html><head><meta data-velarix-csp="1" http-equiv="Content-Security-Policy" content="x"></head><body></body></html>',
      'text/html',
    );
    injectEpubCsp({ document: doc });
    injectEpubCsp({ document: doc });
    expect(metas(doc)).toHaveLength(1);
    expect(metas(doc)[0].getAttribute('content')).toBe('x');
  });

  test('a meta with another marker value does not count as done', () => {
    const doc = parse('<html><head><meta data-velarix-csp="0"></head><body></body></html>', 'text/html');
    injectEpubCsp({ document: doc });
    expect(metas(doc)).toHaveLength(2);
  });

  test.each([['no contents', undefined], ['no document', {}], ['null document', { document: null }]])('%s: nothing happens', (_, contents) => {
    expect(() => injectEpubCsp(contents as never)).not.toThrow();
  });
});
