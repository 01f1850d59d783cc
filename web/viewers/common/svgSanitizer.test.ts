import { describe, expect, it } from 'vitest';
import { sanitizeSvgDocument } from './svgSanitizer';

const wrap = (inner: string) => `<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">${inner}</svg>`;
const PNG = 'data:image/png;base64,iVBORw0KGgo=';

describe('sanitizeSvgDocument', () => {
  it('keeps what a converted drawing is made of', () => {
    const svg = sanitizeSvgDocument(
      wrap(
        `<defs><clipPath id="c0"><path d="M0 0L5 0L5 5Z" clip-rule="evenodd"/></clipPath>` +
          `<pattern id="p0" patternUnits="userSpaceOnUse" width="8" height="8"><rect width="8" height="8" fill="#fff"/></pattern>` +
          `<linearGradient id="g0" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="10" y2="0"><stop offset="0" stop-color="#f00"/></linearGradient></defs>` +
          `<path d="M0 0L9 9" fill="url(#p0)" stroke="url(#g0)" vector-effect="non-scaling-stroke" clip-path="url(#c0)"/>` +
          `<g clip-path="url(#c0)"><text transform="matrix(1 0 0 1 2 8)" x="0 3" y="0" font-family="'宋体',serif" xml:space="preserve">中 &amp; &lt;</text></g>` +
          `<image width="2" height="2" preserveAspectRatio="none" href="${PNG}"/>` +
          `<defs><pattern id="p1" href="#p0" patternTransform="matrix(2 0 0 2 0 0)"/></defs>`,
      ),
    );
    for (const piece of ['<clipPath id="c0">', 'clip-rule="evenodd"', '<pattern', 'patternUnits="userSpaceOnUse"', '<linearGradient',
      'fill="url(#p0)"', 'clip-path="url(#c0)"', 'vector-effect="non-scaling-stroke"', '中 &amp; &lt;', `href="${PNG}"`, 'viewBox="0 0 10 10"', 'href="#p0"']) {
      expect(svg).toContain(piece);
    }
    expect(new DOMParser().parseFromString(svg, 'image/svg+xml').querySelector('parsererror')).toBeNull();
  });

  it.each([
    ['a script', '<script>alert(1)</script>', '<script'],
    ['an event attribute', '<path d="M0 0" onclick="alert(1)"/>', 'onclick'],
    ['foreign content', '<foreignObject><div>x</div></foreignObject>', 'foreignObject'],
    ['a link', '<a href="https://example.invalid/"><path d="M0 0"/></a>', 'example.invalid'],
    ['a picture from elsewhere', '<image href="https://example.invalid/a.png" width="1" height="1"/>', 'example.invalid'],
    ['a script URL', '<image href="javascript:alert(1)" width="1" height="1"/>', 'javascript'],
    ['a use of another document', '<use href="other.svg#x"/>', 'other.svg'],
    ['a fragment reference outside paint servers', '<image href="#p0" width="1" height="1"/>', '#p0'],
    ['a paint from elsewhere', '<path d="M0 0" fill="url(https://example.invalid/#p)"/>', 'example.invalid'],
    ['a style sheet', '<style>@import url(https://example.invalid/x.css);</style>', 'example.invalid'],
    ['animation', '<path d="M0 0"><set attributeName="fill" to="red"/></path>', '<set'],
  ])('drops %s', (_, inner, gone) => {
    const svg = sanitizeSvgDocument(wrap(inner));
    expect(svg).not.toContain(gone);
    expect(svg.startsWith('<svg')).toBe(true);
  });

  it('fails when no drawing is left', () => {
    expect(() => sanitizeSvgDocument('<script>alert(1)</script>')).toThrow();
  });
});
