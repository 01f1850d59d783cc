import { describe, expect, test } from 'vitest';
import { cleanSlideCss, mountSlide, presentationFrom, sanitizeSlideMarkup } from './pptSlides';
import { splitConverted } from './mspptWasm';

const slide = (inner: string, text = '') =>
  `<svg xmlns="http://www.w3.org/2000/svg" class="pptjs-slide" width="960" height="720" viewBox="0 0 960 720">${inner}` +
  `<foreignObject x="0" y="0" width="100" height="50"><div class="pptjs-text"><p><span>${text}</span></p></div></foreignObject></svg>`;

function parsed(markup: string): DocumentFragment {
  const t = document.createElement('template');
  t.innerHTML = markup;
  return t.content;
}

describe('sanitising a slide', () => {
  test.each([
    ['web address', 'https://example.com/a', 'https://example.com/a'],
    ['mail address', 'mailto:a@b.c', 'mailto:a@b.c'],
    ['in-presentation target', '#slide3', '#slide3'],
    ['javascript: scheme', 'javascript:alert(1)', null],
    ['file: scheme', 'file:///etc/passwd', null],
    ['data: scheme', 'data:text/html,<b>x</b>', null],
    ['upper-case scheme with spaces', '  JavaScript:alert(1)', null],
  ])('a text link to a %s', (_label, href, kept) => {
    const out = parsed(sanitizeSlideMarkup(slide('', `<a href="${href.replace(/"/g, '&quot;')}">go</a>`)));
    const a = out.querySelector('foreignObject a');
    expect(a?.textContent).toBe('go');
    expect(a?.getAttribute('href') ?? null).toBe(kept);
    if (kept) {
      expect(a?.getAttribute('target')).toBe('_blank');
      expect(a?.getAttribute('rel')).toBe('noopener noreferrer');
    }
  });

  test('SVG links follow the rule and get no new context', () => {
    const out = parsed(sanitizeSlideMarkup(slide('<a href="file:///x"><rect width="1" height="1"/></a><a href="https://w.example"><rect/></a>')));
    const links = out.querySelectorAll('svg > a');
    expect(links[0]?.hasAttribute('href')).toBe(false);
    expect(links[1]?.getAttribute('href')).toBe('https://w.example');
    expect(links[1]?.hasAttribute('target')).toBe(false);
  });

  test('active content goes, inside and outside foreignObject; shapes, text and pictures stay', () => {
    const dirty = slide(
      '<script>alert(1)</script><rect x="1" y="2" width="3" height="4" fill="#ff0000" onclick="alert(1)"/>' +
        '<foreignObject width="9" height="9"><iframe srcdoc="<script>alert(1)</script>"></iframe><img src="data:image/png;base64,iVBORw0KGgo=" onerror="alert(1)"></foreignObject>',
      'Hello<script>alert(2)</script><form><input></form><object data="x"></object><embed src="y">',
    );
    const out = parsed(sanitizeSlideMarkup(dirty));
    expect(out.querySelector('script, iframe, form, object, embed, [onclick], [onerror], [srcdoc]')).toBeNull();
    expect(out.querySelector('svg.pptjs-slide rect')?.getAttribute('fill')).toBe('#ff0000');
    const objects = Array.from(out.querySelectorAll('svg > *')).filter((e) => e.localName === 'foreignObject');
    expect(objects).toHaveLength(2);
    expect(objects[0]?.querySelector('img')?.getAttribute('src')).toBe('data:image/png;base64,iVBORw0KGgo=');
    expect(objects[1]?.querySelector('.pptjs-text span')?.textContent).toBe('Hello');
  });

  test('the link rule is removed again after each slide', () => {
    sanitizeSlideMarkup(slide(''));
    const t = document.createElement('template');
    t.innerHTML = '<a href="#x">x</a>';
    expect(t.content.querySelector('a')?.hasAttribute('target')).toBe(false);
  });
});

describe('the style sheet', () => {
  test('@import rules go and remote url() references read none', () => {
    const css = '@import url("https://evil.example/a.css");\n@import "b.css";.a{background:url(https://x.example/i.png)}.b{background:url( "//cdn.example/i.png" )}.c{background:url(data:image/png;base64,AA)}';
    const out = cleanSlideCss(css);
    expect(out).not.toMatch(/@import/);
    expect(out).toBe('\n.a{background:none}.b{background:none}.c{background:url(data:image/png;base64,AA)}');
  });
});

describe('mountSlide', () => {
  test('opens a shadow tree once and replaces its whole content', () => {
    const box = document.createElement('div');
    mountSlide(box, '.x{color:red}@import "y";', '<svg class="pptjs-slide"></svg>');
    const root = box.shadowRoot!;
    expect(Array.from(root.children, (c) => c.localName)).toEqual(['style', 'svg']);
    expect(root.querySelector('style')?.textContent).toBe('.x{color:red}');
    mountSlide(box, '', '<svg class="pptjs-slide second"></svg>');
    expect(box.shadowRoot).toBe(root);
    expect(root.querySelectorAll('svg')).toHaveLength(1);
    expect(root.querySelector('svg')?.classList.contains('second')).toBe(true);
  });
});

describe('the presentation', () => {
  test('the module result splits into size and slides; pictures become data URLs', () => {
    const split = splitConverted('1280.000 720.000\f<svg a></svg>\f<svg b><img data-msppt-picture="0"/><img data-msppt-picture="5"/></svg>');
    expect(split).toEqual({ width: 1280, height: 720, slides: ['<svg a></svg>', '<svg b><img data-msppt-picture="0"/><img data-msppt-picture="5"/></svg>'] });
    expect(splitConverted('').width).toBe(960);
    const deck = presentationFrom({ ...split, css: '.c{}', pictures: [{ mime: 'image/png', data: Uint8Array.of(1, 2, 3) }] });
    expect(deck.size).toEqual({ width: 1280, height: 720 });
    const { html, css } = deck.renderSlide(1);
    expect(css).toBe('.c{}');
    expect(html).toBe('<svg b><img src="data:image/png;base64,AQID"/><img data-msppt-missing=""/></svg>');
    expect(() => deck.renderSlide(2)).toThrow(RangeError);
  });
});
