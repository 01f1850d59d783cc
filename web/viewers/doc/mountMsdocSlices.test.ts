import { afterEach, describe, expect, test, vi } from 'vitest';
import { ResourceScope } from '../common/resourceScope';
import { mountMsdoc, mountMsdocInSlices, sanitizeDocHtml, sliceDocHtml } from './mountMsdoc';
import type { MsdocAttachment, MsdocRendered } from './msdocWasm';

const PNG = 'data:image/png;base64,iVBORw0KGgo=';
const FILE = new Uint8Array([1, 2, 3]);

/** Output shaped as the renderer writes it: one block a line, rows a line, text escaped. */
function converterHtml(blocks: number): string {
  const out = ['<div class="msdoc-root">\n<div class="msdoc-header">\n<p class="msdoc-paragraph">Header</p>\n</div>\n'];
  for (let i = 0; i < blocks; i++) {
    switch (i % 6) {
      case 0:
        out.push(`<p class="msdoc-paragraph msdoc-heading" role="heading" aria-level="1"><a class="msdoc-bookmark" id="b${i}"></a>Chapter ${i}</p>\n`);
        break;
      case 1:
        out.push(`<p class="msdoc-paragraph" style="text-align:center;${i % 12 === 1 ? 'margin-top:6px;' : ''}">Text &lt;not a tag&gt; &amp; <b>bold<i> both</i></b><br>next line <a class="msdoc-link" href="#b${i - 1}">back</a></p>\n`);
        break;
      case 2:
        out.push(`<table class="msdoc-table"><tbody>\n<tr><td class="msdoc-cell"><p class="msdoc-paragraph">a${i}</p>\n</td><td class="msdoc-cell"><p class="msdoc-paragraph">b</p>\n<p class="msdoc-paragraph">c</p>\n</td></tr>\n<tr><td class="msdoc-cell"><p class="msdoc-paragraph"><img class="msdoc-image" alt="" src="${PNG}" width="2" height="2"></p>\n</td></tr>\n</tbody></table>\n`);
        break;
      case 3:
        out.push('<hr class="msdoc-page-break">\n');
        break;
      case 4:
        out.push(`<p class="msdoc-paragraph">see <span class="msdoc-attachment" data-msdoc-attachment="${i % 2}">file</span> and <ins class="msdoc-ins">new</ins><del class="msdoc-del">old</del></p>\n`);
        break;
      default:
        out.push(`<div class="msdoc-textbox">\n<p class="msdoc-paragraph"><span style="color:#ff0000;">boxed ${i}</span></p>\n</div>\n`);
    }
  }
  out.push('<div class="msdoc-notes">\n<div class="msdoc-note" id="msdoc-note-1">\n<p class="msdoc-paragraph">note</p>\n</div>\n</div>\n');
  out.push('<div class="msdoc-attachments"><h2 class="msdoc-attachments-title">Embedded attachments</h2>\n<ul>\n<li><span class="msdoc-attachment" data-msdoc-attachment="0">a.bin</span></li>\n</ul></div>\n</div>\n');
  return out.join('');
}

const ATTACHMENTS: MsdocAttachment[] = [
  { name: 'a.bin', data: FILE },
  { name: 'none', data: null },
];

/** Object URLs numbered in the order made, so that two mounts can be compared. */
function objectUrls() {
  let n = 0;
  const revoke = vi.fn((_url: string) => {});
  vi.stubGlobal('URL', Object.assign(class extends URL {}, { createObjectURL: () => `blob:velarix/${++n}`, revokeObjectURL: revoke }));
  return { reset: () => (n = 0), revoke };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('sliceDocHtml', () => {
  test('cuts only just after a line break between two top-level blocks', () => {
    const html = converterHtml(60);
    const { from, to, cuts } = sliceDocHtml(html, 300);
    expect(html.slice(0, from)).toBe('<div class="msdoc-root">');
    expect(html.slice(to)).toBe('</div>\n');
    expect(cuts.length).toBeGreaterThan(10);
    for (const at of cuts) {
      expect(html[at - 1]).toBe('\n');
      // Only before a paragraph without a top margin, whose gap above is the same in a box of its own.
      const next = html.slice(at, html.indexOf('>', at));
      expect(next.startsWith('<p class="msdoc-paragraph')).toBe(true);
      expect(next).not.toContain('margin-top');
      // Everything before a cut is whole blocks: the same number of opening and closing tags.
      const before = html.slice(from, at).replace(/<(br|hr|img)\b[^>]*>/g, '');
      expect((before.match(/<[a-z]/g) ?? []).length).toBe((before.match(/<\//g) ?? []).length);
    }
  });

  test('without the renderer root, whole top-level elements are still cut apart', () => {
    const p = '<p class="msdoc-paragraph">';
    const html = `${p}one</p>\n${p}two<br>x</p>\n${p}three</p>`;
    expect(sliceDocHtml(html, 1)).toEqual({ from: 0, to: html.length, cuts: [p.length + 8, 2 * p.length + 21] });
  });

  test.each([
    ['an unclosed element', '<div class="msdoc-root">\n<p>one\n<p>two</p>\n</div>\n'],
    ['a stray closing tag', '<div class="msdoc-root">\n</b>\n<p>two</p>\n</div>\n'],
    ['an unfinished tag', '<div class="msdoc-root">\n<p class="x\n</div>\n'],
  ])('%s: one piece, the whole of it', (_label, html) => {
    expect(sliceDocHtml(html, 1)).toEqual({ from: 0, to: html.length, cuts: [] });
  });
});

describe('mountMsdocInSlices', () => {
  const rendered: MsdocRendered = { html: converterHtml(120), css: '.msdoc-root{}', attachments: ATTACHMENTS };

  test('gives the same content as mounting in one piece, yielding between slices', async () => {
    const urls = objectUrls();
    const whole = document.createElement('div');
    const dispose = mountMsdoc(whole, rendered);

    urls.reset();
    const sliced = document.createElement('div');
    sliced.innerHTML = '<p>previous document</p>';
    const scope = new ResourceScope();
    const done = mountMsdocInSlices(sliced, rendered, { scope, sliceChars: 200, budgetMs: 0 });
    // The first slice is on the page before the rest has been attached.
    const first = sliced.querySelector('.msdoc-root')!.childNodes.length;
    expect(first).toBeGreaterThan(0);
    expect(sliced.textContent).not.toContain('previous document');
    await done;
    const root = sliced.querySelector('.msdoc-root')!;
    expect(root.childNodes.length).toBeGreaterThan(first);
    // Each slice in a box of its own; without the boxes, the same tree as in one piece.
    expect(Array.from(root.childNodes).every((n) => n instanceof HTMLElement && n.className === 'msdoc-slice')).toBe(true);
    for (const box of Array.from(root.children)) box.replaceWith(...Array.from(box.childNodes));
    expect(sliced.innerHTML).toBe(whole.innerHTML);
    expect(sliced.querySelector('.msdoc-root')!.textContent).toBe(whole.querySelector('.msdoc-root')!.textContent);
    expect(sliced.querySelectorAll('a[download]').length).toBe(21);

    dispose();
    const revokedByOnePiece = urls.revoke.mock.calls.length;
    scope.dispose();
    expect(urls.revoke.mock.calls.length).toBe(2 * revokedByOnePiece);
  });

  test('a document of one slice is attached at once, exactly as in one piece', async () => {
    const small: MsdocRendered = { html: converterHtml(12), css: '.x{}', attachments: ATTACHMENTS };
    objectUrls();
    const whole = document.createElement('div');
    mountMsdoc(whole, small);
    objectUrls();
    const host = document.createElement('div');
    const done = mountMsdocInSlices(host, small, { scope: new ResourceScope() });
    expect(host.innerHTML).toBe(whole.innerHTML);
    await done;
    expect(host.querySelector('.msdoc-slice')).toBeNull();
  });

  test('a slice that cannot be sanitised puts the whole HTML in as plain text and takes back its links', async () => {
    const urls = objectUrls();
    let calls = 0;
    const failing = (html: string) => {
      if (++calls === 4) throw new Error('sanitiser gone');
      return sanitizeDocHtml(html);
    };
    const host = document.createElement('div');
    const scope = new ResourceScope();
    await mountMsdocInSlices(host, rendered, { scope, sanitize: failing, sliceChars: 200, budgetMs: 0 });
    const root = host.querySelector('.msdoc-root')!;
    expect(root.children).toHaveLength(0);
    expect(root.textContent).toBe(rendered.html);
    expect(urls.revoke).toHaveBeenCalled();
    const revoked = urls.revoke.mock.calls.length;
    scope.dispose();
    expect(urls.revoke.mock.calls.length).toBe(revoked);
  });

  test('aborting stops the attaching between slices', async () => {
    objectUrls();
    const host = document.createElement('div');
    const controller = new AbortController();
    const done = mountMsdocInSlices(host, rendered, { scope: new ResourceScope(), signal: controller.signal, sliceChars: 200, budgetMs: 0 });
    const shown = host.querySelector('.msdoc-root')!.childNodes.length;
    controller.abort();
    await expect(done).rejects.toMatchObject({ name: 'AbortError' });
    expect(host.querySelector('.msdoc-root')!.childNodes.length).toBe(shown);
  });
});
