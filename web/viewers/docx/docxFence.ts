// Guards around docx-preview's output: nothing it produces may fetch from
// anywhere, links follow the DOCX link rule, and object URLs are tracked.
import { DOCX_LINKS, fenceLink as fenceRule, isLocalUrl, scrubCssUrls } from '../common/documentFence';

export { isLocalUrl, scrubCssUrls };

/**
 * Called on every element the library creates, before it gets a source: an
 * image whose source is missing or remote would otherwise be fetched at once,
 * even while detached ("null" for a picture linked from the web).
 */
export function guardCreatedElement(node: Node): void {
  if (!(node instanceof Element)) return;
  const tag = node.localName.toLowerCase();
  if (node instanceof HTMLImageElement) {
    Object.defineProperty(node, 'src', {
      configurable: true,
      get: () => node.getAttribute('src') ?? '',
      set: (value: unknown) => {
        if (typeof value === 'string' && isLocalUrl(value)) node.setAttribute('src', value);
        else node.removeAttribute('src');
      },
    });
  } else if (node instanceof SVGElement && tag === 'image') {
    const setAttribute = node.setAttribute.bind(node);
    node.setAttribute = (name: string, value: string) => {
      if (/^(xlink:)?href$/i.test(name) && !isLocalUrl(value)) return;
      setAttribute(name, value);
    };
  } else if (tag === 'iframe') {
    // Embedded HTML chunks: no scripts, no navigation, an opaque origin.
    node.setAttribute('sandbox', '');
    node.setAttribute('referrerpolicy', 'no-referrer');
  }
}

/** The DOCX link rule applied to one anchor. */
export function fenceLink(anchor: Element): void {
  fenceRule(anchor, DOCX_LINKS);
}

function* elementsOf(nodes: readonly Node[]): Generator<Element> {
  for (const node of nodes) {
    if (node instanceof Element) {
      yield node;
      yield* Array.from(node.querySelectorAll('*'));
    }
  }
}

const BLOB_IN_CSS = /url\(\s*['"]?(blob:[^'")\s]+)/gi;

/**
 * Makes the rendered nodes safe to attach and returns the object URLs they
 * hold (pictures and embedded fonts), which the caller must revoke.
 */
export function fenceRenderedNodes(nodes: readonly Node[]): string[] {
  const urls = new Set<string>();
  const noteCss = (css: string) => {
    for (const m of css.matchAll(BLOB_IN_CSS)) urls.add(m[1]);
  };
  for (const el of elementsOf(nodes)) {
    const tag = el.localName.toLowerCase();
    if (tag === 'style') {
      const css = scrubCssUrls(el.textContent ?? '');
      if (css !== el.textContent) el.textContent = css;
      noteCss(css);
    }
    const inline = el.getAttribute('style');
    if (inline !== null && /url\(/i.test(inline)) {
      const css = scrubCssUrls(inline);
      if (css !== inline) el.setAttribute('style', css);
      noteCss(css);
    }
    if (tag === 'a') fenceLink(el);
    for (const name of ['src', 'href', 'xlink:href']) {
      const value = el.getAttribute(name);
      if (value === null) continue;
      if (isLocalUrl(value)) {
        if (/^blob:/i.test(value.trim())) urls.add(value.trim());
      } else if (tag !== 'a' && !value.startsWith('#')) {
        el.removeAttribute(name);
      }
    }
  }
  return Array.from(urls);
}
