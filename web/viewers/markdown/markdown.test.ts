import { describe, expect, it, vi } from 'vitest';
import { highlightLater, renderMarkdown } from './markdownRender';

/** The rendered document in a container, for querying. */
function shown(source: string): HTMLElement {
  const div = document.createElement('div');
  div.append(renderMarkdown(source));
  return div;
}

describe('CommonMark and GFM', () => {
  it('renders tables, task lists, strikethrough and autolinks', () => {
    const doc = shown('| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n- [ ] open\n\n~~gone~~ https://www.example.com\n');
    expect(Array.from(doc.querySelectorAll('th'), (th) => th.textContent)).toEqual(['a', 'b']);
    expect(Array.from(doc.querySelectorAll('td'), (td) => td.textContent)).toEqual(['1', '2']);
    const boxes = Array.from(doc.querySelectorAll('input[type=checkbox]')) as HTMLInputElement[];
    expect(boxes.map((b) => [b.checked, b.disabled])).toEqual([
      [true, true],
      [false, true],
    ]);
    expect(doc.querySelector('del, s')?.textContent).toBe('gone');
    expect(doc.querySelector('a')?.getAttribute('href')).toBe('https://www.example.com');
  });

  it('highlights fenced code with the text highlighter, named language or guessed, once shown', async () => {
    const doc = shown('```js\nconst a = 1;\n```\n\n```\n#include <stdio.h>\nint main(void) { return 0; }\n```\n');
    highlightLater(doc);
    await vi.waitFor(() => expect(doc.querySelectorAll('pre > code.hljs')).toHaveLength(2));
    const blocks = Array.from(doc.querySelectorAll('pre > code'));
    expect(blocks).toHaveLength(2);
    for (const code of blocks) expect(code.querySelector('[class^=hljs-]')).not.toBeNull();
    expect(blocks[0].textContent).toBe('const a = 1;\n');
  });
});

describe('nothing in the source runs or fetches', () => {
  it.each<[string, string, (doc: HTMLElement) => void]>([
    ['a script tag', '<script>window.__ran = 1</script>\n\ntext', (doc) => expect(doc.querySelector('script')).toBeNull()],
    ['an onerror attribute', '<img src="x" onerror="window.__ran = 1">', (doc) => expect(doc.querySelector('[onerror]')).toBeNull()],
    ['an inline handler on raw HTML', '<p onclick="alert(1)">hi</p>', (doc) => expect(doc.querySelector('[onclick]')).toBeNull()],
    [
      'a javascript: link',
      '[click](javascript:alert(1)) and <a href="JaVa\tScript:alert(2)">raw</a>',
      (doc) => {
        for (const a of Array.from(doc.querySelectorAll('a'))) expect(a.getAttribute('href') ?? '').not.toMatch(/script/i);
      },
    ],
    [
      'a remote image',
      '![a cat](https://example.com/cat.png)',
      (doc) => {
        expect(doc.querySelector('img')).toBeNull();
        expect(doc.querySelector('.md-image-alt')?.textContent).toBe('a cat');
      },
    ],
    ['a relative image', '![local](./pic.png)', (doc) => expect(doc.querySelector('.md-image-alt')?.textContent).toBe('local')],
    ['a raw iframe and video', '<iframe src="https://e.com"></iframe><video src="https://e.com/v.mp4"></video>', (doc) => expect(doc.querySelector('iframe, video')).toBeNull()],
    ['a style with url()', '<p style="background:url(https://e.com/x.png)">x</p>', (doc) => expect(doc.querySelector('[style]')).toBeNull()],
    ['a srcset', '<img src="data:image/png;base64,iVBORw0KGgo=" srcset="https://e.com/2x.png 2x">', (doc) => expect(doc.querySelector('[srcset]')).toBeNull()],
  ])('%s', (_, source, check) => {
    check(shown(source));
  });

  it('keeps pictures from inline data', () => {
    const src = 'data:image/png;base64,iVBORw0KGgo=';
    expect(shown(`![dot](${src})`).querySelector('img')?.getAttribute('src')).toBe(src);
  });

  it('web and mail links open outside the page; relative links keep only their text', () => {
    const doc = shown('[web](https://example.com) [mail](mailto:a@b.c) [file](other.md) [here](#top)');
    const links = Array.from(doc.querySelectorAll('a'), (a) => [a.textContent, a.getAttribute('href'), a.getAttribute('target'), a.getAttribute('rel')]);
    expect(links).toEqual([
      ['web', 'https://example.com', '_blank', 'noopener noreferrer'],
      ['mail', 'mailto:a@b.c', '_blank', 'noopener noreferrer'],
      ['file', null, null, null],
      ['here', '#top', null, null],
    ]);
  });
});
