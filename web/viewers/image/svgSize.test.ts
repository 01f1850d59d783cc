import { afterEach, describe, expect, it, vi } from 'vitest';
import { fitSvgViewBoxToContent, refitViewBox, svgIntrinsicSize } from './svgSize';

describe('svgIntrinsicSize', () => {
  it.each<[string, string, number, number]>([
    ['plain numbers', '<svg width="200" height="100">', 200, 100],
    ['px', '<svg width="200px" height="100px">', 200, 100],
    ['pt', '<svg width="72pt" height="36pt">', 96, 48],
    ['pc', '<svg width="1pc" height="2pc">', 16, 32],
    ['mm', '<svg width="25.4mm" height="254mm">', 96, 960],
    ['cm', '<svg width="2.54cm" height="1.27cm">', 96, 48],
    ['in', '<svg width="1in" height="0.5in">', 96, 48],
    ['upper-case unit and blanks', "<svg width=' 1IN ' height='2In'>", 96, 192],
    ['exponent', '<svg width="1e2" height="5E1">', 100, 50],
    ['percent falls back to the viewBox', '<svg width="100%" height="100%" viewBox="0 0 640 480">', 640, 480],
    ['em falls back to the viewBox', '<svg width="10em" height="10em" viewBox="0,0,30,40">', 30, 40],
    ['negative falls back to the viewBox', '<svg width="-5" height="10" viewBox="0 0 8 9">', 8, 9],
    ['zero falls back to the viewBox', '<svg width="0" height="10" viewBox="0 0 8 9">', 8, 9],
    ['only one of the two given', '<svg width="50" viewBox="-10 -10 70 80">', 70, 80],
    ['viewBox with a non-positive height', '<svg viewBox="0 0 70 0">', 0, 0],
    ['nothing at all', '<svg xmlns="http://www.w3.org/2000/svg">', 0, 0],
    ['stroke-width is not width', '<svg stroke-width="3" height="10" viewBox="0 0 4 5">', 4, 5],
    ['the first svg tag counts', '<?xml version="1.0"?><!-- x --><svg width="3" height="4"><svg width="9" height="9"/></svg>', 3, 4],
    ['no svg tag', '<html width="3" height="4">', 0, 0],
    ['an svgz-like tag name is not svg', '<svgx width="3" height="4">', 0, 0],
  ])('%s', (_, text, width, height) => {
    const size = svgIntrinsicSize(text);
    expect(size.width).toBeCloseTo(width, 6);
    expect(size.height).toBeCloseTo(height, 6);
  });
});

describe('refitViewBox', () => {
  const page = { x: 0, y: 0, width: 1000, height: 500 };
  it.each<[string, { x: number; y: number; width: number; height: number }, boolean]>([
    ['inside', { x: 10, y: 10, width: 900, height: 400 }, false],
    ['exactly the page', page, false],
    ['spilling right by exactly 1 %', { x: 0, y: 0, width: 1010, height: 500 }, false],
    ['spilling right by just over 1 %', { x: 0, y: 0, width: 1010.01, height: 500 }, true],
    ['spilling up by exactly 1 % of the height', { x: 0, y: -5, width: 1000, height: 505 }, false],
    ['spilling up by just over 1 % of the height', { x: 0, y: -5.01, width: 1000, height: 505.01 }, true],
    ['left of the page by over 1 %', { x: -10.5, y: 0, width: 100, height: 100 }, true],
  ])('%s', (_, box, changes) => {
    expect(refitViewBox(page, box, 0) !== null).toBe(changes);
  });

  it('frames the drawing, keeping the ratio of the declared width', () => {
    expect(refitViewBox(page, { x: -20.123456, y: 0, width: 1100.55555, height: 500 }, 2000)).toEqual({
      viewBox: '-20.1235 0 1100.5556 500',
      width: '2201.11px',
      height: '1000px',
    });
  });

  it('uses the viewBox width when the width is missing', () => {
    expect(refitViewBox(page, { x: 0, y: 0, width: 2000, height: 100 }, 0)).toMatchObject({ width: '2000px', height: '100px' });
  });

  it('ignores an empty box', () => {
    expect(refitViewBox(page, { x: -50, y: 0, width: 0, height: 10 }, 0)).toBeNull();
  });
});

describe('fitSvgViewBoxToContent', () => {
  afterEach(() => {
    delete (Element.prototype as Partial<SVGGraphicsElement>).getBBox;
  });

  const withBox = (box: { x: number; y: number; width: number; height: number }) => {
    const seen: Element[] = [];
    (Element.prototype as unknown as { getBBox: () => unknown }).getBBox = vi.fn(function (this: Element) {
      seen.push(this);
      expect(this.isConnected).toBe(true);
      return box;
    });
    return seen;
  };

  const page = '<svg xmlns="http://www.w3.org/2000/svg" width="100mm" height="50mm" viewBox="0 0 100 50"><script>alert(1)</script><rect x="-20" y="0" width="140" height="50"/></svg>';

  it('keeps a drawing that lies inside its page untouched', () => {
    withBox({ x: 0.5, y: 0, width: 99, height: 50 });
    expect(fitSvgViewBoxToContent(page)).toBe(page);
  });

  it('widens the viewBox to a drawing that spills over, without the script, and leaves the page detached', () => {
    const seen = withBox({ x: -20, y: 0, width: 140, height: 50 });
    const out = fitSvgViewBoxToContent(page);
    const root = new DOMParser().parseFromString(out, 'image/svg+xml').documentElement;
    expect(root.getAttribute('viewBox')).toBe('-20 0 140 50');
    // 100 mm over 100 user units: 3.7795… px per unit.
    expect(root.getAttribute('width')).toBe(`${Math.round(140 * (96 / 25.4) * 100) / 100}px`);
    expect(root.getAttribute('height')).toBe(`${Math.round(50 * (96 / 25.4) * 100) / 100}px`);
    expect(out).not.toContain('script');
    expect(seen[0].isConnected).toBe(false);
  });

  it.each([
    ['not XML', '<svg><g></svg>'],
    ['root is not svg', '<g xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1 1"/>'],
    ['no viewBox', '<svg xmlns="http://www.w3.org/2000/svg"><rect width="5" height="5"/></svg>'],
    ['a viewBox of three numbers', '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10"/>'],
    ['a viewBox with a zero width', '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 0 10"/>'],
  ])('returns the input when there is %s', (_, text) => {
    withBox({ x: -100, y: -100, width: 500, height: 500 });
    expect(fitSvgViewBoxToContent(text)).toBe(text);
  });

  // Each piece would act once connected to the page; none may reach the copy that is laid out.
  it.each([
    ['a refresh from a font name', '<text><tspan font-family="a"/><meta xmlns="http://www.w3.org/1999/xhtml" http-equiv="refresh" content="0;url=https://example.com/"/></text>'],
    ['HTML inside foreignObject', '<foreignObject width="9" height="9"><div xmlns="http://www.w3.org/1999/xhtml"><img src="https://example.com/x.png"/></div></foreignObject>'],
    ['a script', '<script>window.__ran = 1</script>'],
    ['an event handler', '<rect width="5" height="5" onload="window.__ran = 1"/>'],
    ['a remote picture', '<image href="https://example.com/a.png" width="5" height="5"/>'],
    ['a remote xlink picture', '<image xmlns:xlink="http://www.w3.org/1999/xlink" xlink:href="http://example.com/a.png" width="5" height="5"/>'],
    ['a style sheet', '<style>@import url(https://example.com/a.css);</style>'],
    ['a remote fill', '<rect width="5" height="5" fill="url(https://example.com/p.svg#g)"/>'],
    ['a remote style url', '<rect width="5" height="5" style="fill: url(//example.com/p.svg#g); stroke: red"/>'],
    ['a script link', '<a href="javascript:alert(1)"><rect width="5" height="5"/></a>'],
  ])('measures without %s', (_, hostile) => {
    const seen = withBox({ x: -20, y: 0, width: 140, height: 50 });
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="100" height="50" viewBox="0 0 100 50"><defs><linearGradient id="g"/></defs><rect width="9" height="9" fill="url(#g)"/>${hostile}</svg>`;
    const out = fitSvgViewBoxToContent(svg);
    expect(seen).toHaveLength(1);
    const laidOut = seen[0];
    const elements = [laidOut, ...Array.from(laidOut.querySelectorAll('*'))];
    for (const el of elements) {
      expect(el.namespaceURI).toBe('http://www.w3.org/2000/svg');
      expect(['script', 'foreignObject', 'style', 'a', 'meta']).not.toContain(el.localName);
      for (const attr of Array.from(el.attributes)) {
        expect(attr.name).not.toMatch(/^on/i);
        if (attr.localName === 'href') expect(attr.value).toMatch(/^(#|data:)/);
        for (const [, target] of attr.value.matchAll(/url\(\s*['"]?([^'")]*)/gi)) expect(target).toMatch(/^#/);
      }
    }
    // The page's own local reference survives, and so does the fitted result's.
    expect(laidOut.querySelector('rect')?.getAttribute('fill')).toBe('url(#g)');
    expect(out).not.toMatch(/<meta|<script|<foreignObject|onload|example\.com/);
  });

  it('returns the input when the web view cannot measure', () => {
    expect(fitSvgViewBoxToContent(page)).toBe(page);
  });
});
