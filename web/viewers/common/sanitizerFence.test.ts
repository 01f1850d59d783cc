import { afterEach, describe, expect, it, vi } from 'vitest';
import type { MouseEvent } from 'react';
import { mountMsdoc } from '../doc/mountMsdoc';
import { mountSlide, sanitizeSlideMarkup } from '../slides/pptSlides';
import { USER_CONTENT_PREFIX, fenceReferences, inDocumentTargets } from './documentFence';
import { followInDocumentLink } from './inDocumentLinks';

const hosts: HTMLElement[] = [];
afterEach(() => {
  for (const host of hosts.splice(0)) host.remove();
});

/** A host in the live document, as the viewers mount into. */
function liveHost(): HTMLElement {
  const host = document.createElement('div');
  document.body.append(host);
  hosts.push(host);
  return host;
}

// Each HTML and SVG output kind, mounted the way its viewer mounts it.
const KINDS: Array<[string, (markup: string) => ParentNode]> = [
  [
    'Word (DOC) HTML',
    (markup) => {
      const host = liveHost();
      mountMsdoc(host, { html: `<div class="msdoc-root">${markup}</div>`, css: '', attachments: [] });
      return host;
    },
  ],
  [
    'PowerPoint (PPT) slide SVG',
    (markup) => {
      const box = liveHost();
      mountSlide(box, '', sanitizeSlideMarkup(`<svg xmlns="http://www.w3.org/2000/svg"><foreignObject width="9" height="9"><div>${markup}</div></foreignObject></svg>`));
      return box.shadowRoot!;
    },
  ],
];

describe('named properties from a document clobber nothing in the page', () => {
  it.each(KINDS)('%s', (_kind, mount) => {
    const root = mount('<a id="__VELARIX_HOST__">x</a><img name="cookie" src="data:image/png;base64,iVBORw0KGgo="><a name="location">y</a><p id="body">z</p>');
    const page = window as unknown as Record<string, unknown>;
    expect(page.__VELARIX_HOST__).toBeUndefined();
    expect(typeof document.cookie).toBe('string');
    expect(document.body).toBeInstanceOf(HTMLBodyElement);
    const ids = Array.from(root.querySelectorAll('[id], [name]'), (el) => el.getAttribute('id') ?? el.getAttribute('name'));
    expect(ids.length).toBeGreaterThan(0);
    for (const id of ids) expect(id?.startsWith(USER_CONTENT_PREFIX)).toBe(true);
  });
});

describe('references follow the prefixed ids', () => {
  it('a slide gradient still fills its shape', () => {
    const clean = sanitizeSlideMarkup(
      '<svg xmlns="http://www.w3.org/2000/svg"><defs><linearGradient id="g1"><stop offset="0"/></linearGradient></defs>' +
        '<rect width="9" height="9" fill="url(#g1)" style="stroke:url(\'#g1\')"/><a href="#slide3">next</a></svg>',
    );
    const doc = new DOMParser().parseFromString(clean, 'text/html');
    expect(doc.querySelector('linearGradient')?.id).toBe('user-content-g1');
    expect(doc.querySelector('rect')?.getAttribute('fill')).toBe('url(#user-content-g1)');
    expect(doc.querySelector('rect')?.getAttribute('style')).toBe("stroke:url('#user-content-g1')");
    // Links keep their own targets; the link handler looks under both forms.
    expect(doc.querySelector('a')?.getAttribute('href')).toBe('#slide3');
  });

  it.each([
    ['url(#a) and url("#b")', 'fill', 'url(#a) url("#b")', 'url(#user-content-a) url("#user-content-b")'],
    ['a reference already prefixed', 'fill', 'url(#user-content-a)', 'url(#user-content-a)'],
    ['a web address is not a local reference', 'fill', 'url(https://example.com/#x)', 'url(https://example.com/#x)'],
    ['what a drawing element points at', 'href', '#g1', '#user-content-g1'],
    ['an SVG 1.1 reference', 'xlink:href', '#g1', '#user-content-g1'],
  ])('%s', (_label, name, value, expected) => {
    const el = document.createElementNS('http://www.w3.org/2000/svg', 'textPath');
    el.setAttribute(name, value);
    fenceReferences(el);
    expect(el.getAttribute(name)).toBe(expected);
  });
});

describe('in-document links find their targets under either form', () => {
  it.each([
    ['a bookmark the converter left plain', '#_Toc1', '<a id="_Toc1"></a>'],
    ['a bookmark the converter prefixed itself', '#user-content-_Toc1', '<a id="user-content-_Toc1"></a>'],
    ['a link written with the prefix to a plain target', '#user-content-_Toc1', '<a id="_Toc1"></a>'],
    ['a note reference', '#msdoc-note-1', '<div class="msdoc-note" id="msdoc-note-1"></div>'],
    ['a named anchor', '#old', '<a name="old"></a>'],
    ['an encoded name', '#%E7%AB%A0', '<a id="章"></a>'],
  ])('%s', (_label, href, target) => {
    const host = liveHost();
    mountMsdoc(host, { html: `<div class="msdoc-root"><p><a class="msdoc-link" href="${href}">go</a></p><p>${target}</p></div>`, css: '', attachments: [] });
    const scrolled = vi.fn();
    for (const el of Array.from(host.querySelectorAll('[id], [name]'))) (el as HTMLElement).scrollIntoView = scrolled;
    const link = host.querySelector('a.msdoc-link')!;
    const event = { target: link, preventDefault: vi.fn() } as unknown as MouseEvent<HTMLElement>;
    followInDocumentLink(event, host);
    expect(event.preventDefault).toHaveBeenCalled();
    expect(scrolled).toHaveBeenCalledTimes(1);
  });

  it('lists the forms once each', () => {
    expect(inDocumentTargets('x')).toEqual(['x', 'user-content-x']);
    expect(inDocumentTargets('user-content-x')).toEqual(['user-content-x', 'x']);
  });
});
