import { describe, expect, test } from 'vitest';
import { fenceLink, fenceRenderedNodes, guardCreatedElement, scrubCssUrls } from './docxFence';

describe('fenceLink', () => {
  test.each([
    // href in, href out (null = removed), opens in a new context
    ['https://example.com/a', 'https://example.com/a', true],
    ['mailto:a@b.c', 'mailto:a@b.c', true],
    ['other.docx', 'other.docx', true],
    ['#bookmark', '#bookmark', false],
    ['', null, false],
    ['#', null, false],
    ['file:///etc/passwd', null, false],
    ['java\tscript:alert(1)', null, false],
    [' JAVASCRIPT:alert(1)', null, false],
  ])('%j', (href, out, external) => {
    const a = document.createElement('a');
    a.setAttribute('href', href);
    fenceLink(a);
    expect(a.getAttribute('href')).toBe(out);
    expect(a.getAttribute('target')).toBe(external ? '_blank' : null);
    expect(a.getAttribute('rel')).toBe(external ? 'noopener noreferrer' : null);
  });
});

describe('scrubCssUrls', () => {
  test.each([
    ['a{background:url(http://x/y.png)}', 'a{background:none}'],
    ["@font-face{src:url('https://x/f.woff')}", '@font-face{src:none}'],
    ['b{--v: url(null) }', 'b{--v: none }'],
    ['c{x:url( "//x/y" )}', 'c{x:none}'],
    ['d{x:url(blob:http://h/1)}', 'd{x:url(blob:http://h/1)}'],
    ['e{x:url("data:image/png;base64,AA")}', 'e{x:url("data:image/png;base64,AA")}'],
    ['f{color:red}', 'f{color:red}'],
  ])('%j', (css, out) => expect(scrubCssUrls(css)).toBe(out));
});

describe('guardCreatedElement', () => {
  test.each([
    [null, null],
    ['http://example.com/a.png', null],
    ['null', null],
    ['blob:http://h/1', 'blob:http://h/1'],
    ['data:image/png;base64,AA', 'data:image/png;base64,AA'],
  ])('an image given %j as its source keeps %j', (value, kept) => {
    const img = document.createElement('img');
    guardCreatedElement(img);
    (img as unknown as { src: unknown }).src = value;
    expect(img.getAttribute('src')).toBe(kept);
  });

  test('an SVG image ignores remote hrefs; iframes are sandboxed', () => {
    const image = document.createElementNS('http://www.w3.org/2000/svg', 'image');
    guardCreatedElement(image);
    image.setAttribute('href', 'http://example.com/a.png');
    image.setAttribute('width', '10');
    expect(image.getAttribute('href')).toBeNull();
    expect(image.getAttribute('width')).toBe('10');
    image.setAttribute('href', 'blob:http://h/2');
    expect(image.getAttribute('href')).toBe('blob:http://h/2');
    const frame = document.createElement('iframe');
    guardCreatedElement(frame);
    expect(frame.getAttribute('sandbox')).toBe('');
  });
});

describe('fenceRenderedNodes', () => {
  test('returns every object URL and strips what would fetch', () => {
    const style = document.createElement('style');
    style.textContent = '@font-face{src:url(blob:http://h/font)} p{background:url(http://x/bg.png)}';
    const root = document.createElement('div');
    root.innerHTML =
      '<img src="blob:http://h/pic"><img src="http://x/remote.png"><span style="background-image:url(http://x/s.png)">s</span>' +
      '<svg><image href="blob:http://h/vml"></image></svg><a href="file:///c">f</a>';
    const urls = fenceRenderedNodes([style, root, document.createTextNode('t')]);
    expect(urls.sort()).toEqual(['blob:http://h/font', 'blob:http://h/pic', 'blob:http://h/vml']);
    expect(style.textContent).not.toContain('http://x');
    expect(root.innerHTML).not.toContain('http://x');
    expect(root.querySelector('a')!.hasAttribute('href')).toBe(false);
  });
});
