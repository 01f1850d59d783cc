import { afterEach, describe, expect, test, vi } from 'vitest';
import { fenceChapterLinks } from './chapterLinks';

const chapter = (body: string) =>
  new DOMParser().parseFromString(
    `<html xmlns="http://www.w3.org/1999/xhtml"><head><title>c</title></head><body>${body}</body></html>`,
    'application/xhtml+xml',
  );

const click = (el: Element) => {
  const event = new MouseEvent('click', { bubbles: true, cancelable: true });
  el.dispatchEvent(event);
  return event;
};

afterEach(() => vi.restoreAllMocks());

describe('fenceChapterLinks', () => {
  test('an SVG link with only xlink:href gets the library handling', () => {
    const doc = chapter(
      '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"><a id="s" xlink:href="c3.xhtml#top"><text>t</text></a></svg>',
    );
    const linksHandler = vi.fn();
    fenceChapterLinks({ document: doc, linksHandler });
    expect(doc.getElementById('s')?.getAttribute('href')).toBe('c3.xhtml#top');
    expect(linksHandler).toHaveBeenCalledTimes(1);
  });

  test('no SVG links: the library pass is not repeated', () => {
    const linksHandler = vi.fn();
    fenceChapterLinks({ document: chapter('<p>x</p>'), linksHandler });
    expect(linksHandler).not.toHaveBeenCalled();
  });

  test.each([
    ['a relative link the library left alone', '<a id="l" href="notes.html">n</a>'],
    ['a web link', '<a id="l" href="https://example.com/" target="_blank">w</a>'],
    ['an image-map area', '<map name="m"><area id="l" href="notes.html"/></map>'],
  ])('%s does not navigate the frame', (_label, markup) => {
    const doc = chapter(markup);
    fenceChapterLinks({ document: doc });
    expect(click(doc.getElementById('l')!).defaultPrevented).toBe(true);
  });

  test('the library handler runs once; a fault in it is caught', () => {
    const doc = chapter('<p><a id="ok" href="c2.xhtml"><b id="inner">ok</b></a><a id="bad" href="c3.xhtml">bad</a></p>');
    fenceChapterLinks({ document: doc });
    const follow = vi.fn(() => false);
    (doc.getElementById('ok') as HTMLElement).onclick = follow;
    (doc.getElementById('bad') as HTMLElement).onclick = () => {
      throw new TypeError("Cannot read properties of undefined (reading 'path')");
    };
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(click(doc.getElementById('inner')!).defaultPrevented).toBe(true);
    expect(follow).toHaveBeenCalledTimes(1);
    expect(() => click(doc.getElementById('bad')!)).not.toThrow();
    expect(warn).toHaveBeenCalledTimes(1);
  });
});
