import { afterEach, describe, expect, test, vi } from 'vitest';
import { FORBID_ATTR, FORBID_TAGS, POLICY_NAME, mountMsdoc, resetTrustedTypesPolicyForTests } from './mountMsdoc';
import type { MsdocAttachment } from './msdocWasm';

const CSS = '.msdoc-paragraph{margin:0}';

/** Mounts converter-shaped output (wrapped in the renderer's own root) and returns the content element. */
function mounted(body: string): HTMLElement {
  const host = document.createElement('div');
  mountMsdoc(host, { html: `<div class="msdoc-root">\n${body}</div>\n`, css: CSS, attachments: [] });
  return host;
}

const sheet = (host: HTMLElement) => host.querySelector(':scope > .msdoc-root') as HTMLElement;

afterEach(() => {
  vi.unstubAllGlobals();
  resetTrustedTypesPolicyForTests();
});

describe('mountMsdoc', () => {
  test('the content becomes a marked style element and one msdoc-root block', () => {
    const host = document.createElement('div');
    host.innerHTML = '<p>previous document</p>';
    mountMsdoc(host, { html: '<div class="msdoc-root"><p class="msdoc-paragraph">Hello</p></div>', css: CSS, attachments: [] });
    expect(Array.from(host.children, (c) => c.localName)).toEqual(['style', 'div']);
    const style = host.children[0];
    expect(style.getAttribute('data-msdoc')).toBe('');
    expect(style.textContent).toBe(CSS);
    expect(host.children[1].className).toBe('msdoc-root');
    expect(host.querySelectorAll('.msdoc-root')).toHaveLength(1);
    expect(host.textContent).not.toContain('previous document');
    expect(sheet(host).querySelector('p.msdoc-paragraph')?.textContent).toBe('Hello');
  });

  test('HTML without the renderer wrapper is mounted as it is', () => {
    const host = document.createElement('div');
    mountMsdoc(host, { html: '<p class="msdoc-paragraph">one</p><p class="msdoc-paragraph">two</p>', css: '', attachments: [] });
    expect(Array.from(sheet(host).children, (c) => c.textContent)).toEqual(['one', 'two']);
  });

  test.each(FORBID_TAGS)('a <%s> element is removed', (tag) => {
    const host = mounted(`<p class="msdoc-paragraph">kept</p><${tag} id="bad"></${tag}>`);
    expect(sheet(host).querySelector(tag)).toBeNull();
    expect(sheet(host).querySelector('#bad')).toBeNull();
    expect(sheet(host).textContent).toContain('kept');
    // The only style element is the mount step's own sheet.
    expect(host.querySelectorAll('style')).toHaveLength(1);
  });

  test.each(FORBID_ATTR)('the %s attribute is removed', (attr) => {
    const host = mounted(`<p class="msdoc-paragraph"><button ${attr}="https://example.com/x">b</button><span ${attr}="x">s</span></p>`);
    expect(sheet(host).querySelector(`[${attr}]`)).toBeNull();
    expect(sheet(host).textContent).toContain('s');
  });

  test('script-bearing attributes and URLs do not survive', () => {
    const host = mounted('<p class="msdoc-paragraph" onclick="alert(1)"><img src="data:image/png;base64,AA==" onerror="alert(1)">x</p>');
    const all = Array.from(sheet(host).querySelectorAll('*'));
    expect(all.flatMap((el) => el.getAttributeNames()).filter((n) => n.startsWith('on'))).toEqual([]);
  });

  test.each([
    ['https://example.com/page', 'web'],
    ['http://example.com/', 'plain web'],
    ['mailto:someone@example.com', 'mail'],
    ['file:///C:/Windows/win.ini', 'local file'],
    ['other.doc', 'relative'],
    ['//example.com/x', 'scheme-relative'],
    ['javascript:alert(1)', 'script'],
  ])('a link to %s becomes plain text', (href, text) => {
    const host = mounted(`<p class="msdoc-paragraph">see <a class="msdoc-link" href="${href}">${text}</a> here</p>`);
    expect(sheet(host).querySelector('a')).toBeNull();
    expect(sheet(host).querySelector('p')?.textContent).toBe(`see ${text} here`);
  });

  test('a bookmark link stays a link, and its target stays addressable under the sanitiser prefix', () => {
    const host = mounted('<p class="msdoc-paragraph"><a class="msdoc-link" href="#_Toc1"><b>Chapter</b></a></p><p class="msdoc-paragraph"><a id="_Toc1"></a>Chapter</p>');
    const link = sheet(host).querySelector('a.msdoc-link');
    expect(link?.getAttribute('href')).toBe('#_Toc1');
    expect(link?.querySelector('b')?.textContent).toBe('Chapter');
    expect(sheet(host).querySelector('[id="user-content-_Toc1"]')).not.toBeNull();
  });

  test.each([
    ['data:image/png;base64,iVBORw0KGgo=', true],
    ['data:image/jpeg;base64,/9j/4AAQ', true],
    ['data:image/gif;base64,R0lGODlh', true],
    ['data:image/svg+xml;base64,PHN2Zz4=', false],
    ['https://example.com/tracker.png', false],
    ['/favicon.ico', false],
  ])('a picture from %s is kept: %s', (src, kept) => {
    const host = mounted(`<p class="msdoc-paragraph"><img class="msdoc-image" src="${src}" srcset="https://example.com/a.png 2x"></p>`);
    const img = sheet(host).querySelector('img');
    expect(img !== null).toBe(kept);
    expect(img?.hasAttribute('srcset') ?? false).toBe(false);
  });

  test('other fetching elements and attributes are dropped', () => {
    const host = mounted(
      '<table class="msdoc-table" background="https://example.com/bg.png"><tbody><tr><td class="msdoc-cell" style="background:url(https://example.com/c.png)">cell</td></tr></tbody></table>' +
        '<video src="https://example.com/v.mp4" poster="https://example.com/p.png"></video><audio><source src="/a.mp3"></audio>',
    );
    const root = sheet(host);
    expect(root.querySelector('[background], [poster], video, source')).toBeNull();
    expect(root.querySelector('td')?.hasAttribute('style')).toBe(false);
    expect(root.querySelector('td')?.textContent).toBe('cell');
  });

  test('when sanitising fails the HTML is shown as plain text', () => {
    const host = document.createElement('div');
    const html = '<p class="msdoc-paragraph">text</p><img src=x onerror="alert(1)">';
    mountMsdoc(host, { html, css: CSS, attachments: [] }, () => {
      throw new Error('no sanitiser');
    });
    const root = sheet(host);
    expect(root.childElementCount).toBe(0);
    expect(root.textContent).toBe(html);
    expect(host.querySelector('style[data-msdoc]')?.textContent).toBe(CSS);
  });

  test('where trusted types exist, sanitising goes through one named policy', () => {
    const made: string[] = [];
    const parsed: string[] = [];
    vi.stubGlobal('trustedTypes', {
      createPolicy(name: string, rules: { createHTML(s: string): string; createScriptURL(s: string): string }) {
        made.push(name);
        return {
          name,
          createHTML: (s: string) => {
            parsed.push(s);
            return rules.createHTML(s);
          },
          createScript: (s: string) => s,
          createScriptURL: (s: string) => rules.createScriptURL(s),
        };
      },
    });
    resetTrustedTypesPolicyForTests();
    mounted('<p class="msdoc-paragraph">first</p>');
    const host = mounted('<p class="msdoc-paragraph">second</p>');
    expect(made).toEqual([POLICY_NAME]);
    expect(parsed.some((s) => s.includes('second'))).toBe(true);
    expect(sheet(host).textContent).toContain('second');
  });

  test('a refused policy still leaves the document sanitised', () => {
    vi.stubGlobal('trustedTypes', {
      createPolicy() {
        throw new TypeError('policy refused');
      },
    });
    resetTrustedTypesPolicyForTests();
    const host = mounted('<p class="msdoc-paragraph">text</p><script>alert(1)</script>');
    expect(sheet(host).querySelector('script')).toBeNull();
    expect(sheet(host).textContent).toContain('text');
  });
});

describe('mountMsdoc attachments', () => {
  const PDF = new Uint8Array([0x25, 0x50, 0x44, 0x46, 0x2d, 0x00, 0xff]);
  const marker = (index: string, text = 'file') => `<span class="msdoc-attachment" data-msdoc-attachment="${index}">${text}</span>`;

  /** jsdom has no object URLs: each one made is recorded with its blob. */
  function objectUrls() {
    const made = new Map<string, Blob>();
    const create = vi.fn((blob: Blob) => {
      const url = `blob:velarix/${made.size + 1}`;
      made.set(url, blob);
      return url;
    });
    const revoke = vi.fn((_url: string) => {});
    vi.stubGlobal('URL', Object.assign(class extends URL {}, { createObjectURL: create, revokeObjectURL: revoke }));
    return { made, create, revoke };
  }

  function mountWith(body: string, attachments: MsdocAttachment[]) {
    const host = document.createElement('div');
    const dispose = mountMsdoc(host, { html: `<div class="msdoc-root"><p class="msdoc-paragraph">${body}</p></div>`, css: CSS, attachments });
    return { root: sheet(host), dispose };
  }

  test('a file with contents becomes a download link with its name and bytes', async () => {
    const urls = objectUrls();
    const name = 'Q1 <b>report</b> & "notes".pdf';
    const { root } = mountWith(`see ${marker('0', 'in the markup')} here`, [{ name, data: PDF }]);
    const link = root.querySelector('a');
    expect(link?.className).toBe('msdoc-attachment');
    expect(link?.getAttribute('download')).toBe(name);
    expect(link?.textContent).toBe(name);
    expect(link?.querySelector('*')).toBeNull();
    expect(link?.hasAttribute('data-msdoc-attachment')).toBe(false);
    expect(root.querySelector('span.msdoc-attachment')).toBeNull();
    expect(root.querySelector('p')?.textContent).toBe(`see ${name} here`);
    expect(urls.create).toHaveBeenCalledTimes(1);
    const href = link?.getAttribute('href') ?? '';
    const blob = urls.made.get(href);
    expect(blob?.type).toBe('application/octet-stream');
    expect(new Uint8Array(await blob!.arrayBuffer())).toEqual(PDF);
  });

  test.each([
    ['a file without contents', '0'],
    ['an index past the end', '2'],
    ['a negative index', '-1'],
    ['a non-numeric index', 'x'],
    ['an exponent', '1e0'],
    ['an empty index', ''],
    ['a huge index', '99999999999999999999'],
  ])('%s stays plain text', (_label, index) => {
    const urls = objectUrls();
    const { root } = mountWith(marker(index, 'Embedded object 3.doc'), [{ name: 'Embedded object 3.doc', data: null }, { name: 'b.bin', data: PDF }]);
    expect(root.querySelector('a')).toBeNull();
    const span = root.querySelector('span.msdoc-attachment');
    expect(span?.textContent).toBe('Embedded object 3.doc');
    expect(span?.hasAttribute('data-msdoc-attachment')).toBe(false);
    expect(urls.create).not.toHaveBeenCalled();
  });

  test('disposing revokes every URL made, once', () => {
    const urls = objectUrls();
    const files = [{ name: 'a.txt', data: PDF }, { name: 'none', data: null }, { name: 'b.txt', data: PDF }];
    const { root, dispose } = mountWith(marker('0') + marker('1') + marker('2') + marker('0'), files);
    expect(Array.from(root.querySelectorAll('a'), (a) => a.textContent)).toEqual(['a.txt', 'b.txt', 'a.txt']);
    expect(urls.revoke).not.toHaveBeenCalled();
    dispose();
    expect(urls.revoke.mock.calls.map(([url]) => url).sort()).toEqual([...urls.made.keys()].sort());
    expect(urls.revoke).toHaveBeenCalledTimes(3);
    dispose();
    expect(urls.revoke).toHaveBeenCalledTimes(3);
  });

  test('a link smuggled in by the document is not taken for an attachment', () => {
    const urls = objectUrls();
    const { root } = mountWith('<a class="msdoc-attachment" data-msdoc-attachment="0" href="https://example.com/x">bait</a>', [{ name: 'a.txt', data: PDF }]);
    expect(root.querySelector('a')).toBeNull();
    expect(root.textContent).toBe('bait');
    expect(urls.create).not.toHaveBeenCalled();
  });
});
