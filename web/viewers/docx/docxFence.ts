// Guards around the rendered document: nothing it produces may fetch from
// anywhere, links follow the page's link rule, and object URLs are tracked.

/** Sources that never leave the page: object URLs and inline data. */
export function isLocalUrl(value: unknown): boolean {
  return typeof value === 'string' && /^(blob|data):/i.test(value.trim());
}

const ALLOWED_SCHEMES = new Set(['http', 'https', 'mailto']);
const SCHEME = /^([a-z][a-z0-9+.-]*):/i;
const CONTROLS_AND_SPACES = /[\u0000-\u0020]/g;
// url(...) with an optional quote; the target is checked separately.
const CSS_URL = /url\(\s*(['"]?)([^'")]*)\1\s*\)/gi;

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

/** Replaces every CSS url() that is not an object URL or inline data with `none`. */
export function scrubCssUrls(css: string): string {
  return css.replace(CSS_URL, (whole, _quote: string, target: string) => (isLocalUrl(target) ? whole : 'none'));
}

/**
 * In-document targets ("#name") stay for the click handler; links with an
 * allowed scheme or none open in a new context (the page's external-link
 * handler takes those); other schemes and empty targets stop being links.
 */
export function fenceLink(anchor: Element): void {
  const raw = anchor.getAttribute('href');
  if (raw === null) return;
  const cleaned = raw.replace(CONTROLS_AND_SPACES, '');
  if (cleaned.startsWith('#') && cleaned.length > 1) return;
  const scheme = SCHEME.exec(cleaned)?.[1].toLowerCase();
  if (cleaned === '' || cleaned === '#' || (scheme !== undefined && !ALLOWED_SCHEMES.has(scheme))) {
    anchor.removeAttribute('href');
    return;
  }
  anchor.setAttribute('target', '_blank');
  anchor.setAttribute('rel', 'noopener noreferrer');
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
