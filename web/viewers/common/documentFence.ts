// The rules that keep a document's own content inside the viewer: which links
// stay links, which sources may load (only ones that never leave the page), and
// the policies of the frames a document is shown in. Every document viewer
// applies these; a viewer chooses its link rule, never writes its own.

/** Sources that never leave the page: object URLs and inline data. */
export function isLocalUrl(value: unknown): boolean {
  return typeof value === 'string' && /^(blob|data):/i.test(value.trim());
}

// url(...) with an optional quote; the target is checked separately.
const CSS_URL = /url\(\s*(['"]?)([^'")]*)\1\s*\)/gi;

/** Replaces every CSS url() whose target `keep` refuses (by default: not an object URL or inline data) with `none`. */
export function scrubCssUrls(css: string, keep: (target: string) => boolean = isLocalUrl): string {
  return css.replace(CSS_URL, (whole, _quote: string, target: string) => (keep(target) ? whole : 'none'));
}

/**
 * A font name as it may stand in a style value: no quotes, escapes, controls or
 * CSS punctuation, at most 96 characters, trailing spaces dropped.
 */
export function cleanFontName(name: string): string {
  const kept = name.replace(/[\u0000-\u001f\u007f"'\\;:{}()<>&,]/g, '').slice(0, 96);
  return kept.replace(/ +$/, '');
}

/** A font-family list rebuilt from cleaned names, each quoted; empty when nothing is left. */
export function cleanFontFamily(list: string): string {
  const names = list
    .split(',')
    .map((n) => cleanFontName(n.trim()).trim())
    .filter(Boolean);
  return names.map((n) => (/^[A-Za-z-]+$/.test(n) && !n.startsWith('-') ? n : `'${n}'`)).join(', ');
}

/** Attributes that make the page fetch something besides `src`/`href`. */
export const FETCHING_ATTRIBUTES = ['srcset', 'poster', 'background', 'ping'] as const;

/** Removes every attribute in `FETCHING_ATTRIBUTES` below `root`. */
export function dropFetchingAttributes(root: ParentNode): void {
  for (const name of FETCHING_ATTRIBUTES) {
    for (const el of Array.from(root.querySelectorAll(`[${name}]`))) el.removeAttribute(name);
  }
}

// ---------------------------------------------------------------- links

/** How a viewer treats the links of its documents. */
export interface LinkRule {
  /** "#name" targets are in-document links: left for the click handler, no new context. */
  inDocument: boolean;
  /** What happens to a link that leaves the document: opened in a new context (allowed schemes or none), or turned into its text. */
  outside: 'new-context' | 'text';
  /** "" and "#" stop being links. */
  dropEmpty: boolean;
}

/** DOCX: in-document targets stay; web, mail and relative links open in a new context. */
export const DOCX_LINKS: LinkRule = { inDocument: true, outside: 'new-context', dropEmpty: true };
/** RTF: only the scheme is judged; every remaining link opens in a new context. */
export const RTF_LINKS: LinkRule = { inDocument: false, outside: 'new-context', dropEmpty: false };
/** DOC: only in-document links stay links; everything else keeps just its text. */
export const DOC_LINKS: LinkRule = { inDocument: true, outside: 'text', dropEmpty: true };

const ALLOWED_SCHEMES = new Set(['http', 'https', 'mailto']);
const SCHEME = /^([a-z][a-z0-9+.-]*):/i;
// Controls and spaces hidden inside a scheme ("java\tscript:") must not hide it.
const CONTROLS_AND_SPACES = /[\u0000-\u0020]/g;

function unwrap(anchor: Element): void {
  anchor.replaceWith(...Array.from(anchor.childNodes));
}

/** Applies `rule` to one anchor in place. */
export function fenceLink(anchor: Element, rule: LinkRule): void {
  const raw = anchor.getAttribute('href');
  if (raw === null) {
    // Named targets stay; a bare anchor from a text-only rule would still look like a link.
    if (rule.outside === 'text' && !anchor.hasAttribute('id') && !anchor.hasAttribute('name')) unwrap(anchor);
    return;
  }
  const cleaned = raw.replace(CONTROLS_AND_SPACES, '');
  if (rule.inDocument && cleaned.startsWith('#') && cleaned.length > 1) return;
  const empty = cleaned === '' || cleaned === '#';
  if (rule.outside === 'text') {
    unwrap(anchor);
    return;
  }
  const scheme = SCHEME.exec(cleaned)?.[1].toLowerCase();
  if ((rule.dropEmpty && empty) || (scheme !== undefined && !ALLOWED_SCHEMES.has(scheme))) {
    anchor.removeAttribute('href');
    return;
  }
  anchor.setAttribute('target', '_blank');
  anchor.setAttribute('rel', 'noopener noreferrer');
}

/** Applies `rule` to every anchor below `root`, in document order. */
export function fenceLinks(root: ParentNode, rule: LinkRule): void {
  for (const anchor of Array.from(root.querySelectorAll('a'))) fenceLink(anchor, rule);
}

// ---------------------------------------------------------------- frames

/** A message body frame: inline styles, and pictures only from inline data or object URLs. */
export const MESSAGE_FRAME_POLICY = "default-src 'none'; img-src data: blob:; style-src 'unsafe-inline'";
/** A book chapter frame: as a message, plus fonts from the book. */
export const CHAPTER_FRAME_POLICY = "default-src 'none'; img-src data: blob:; style-src 'unsafe-inline'; font-src data: blob:";

/** Markup for a policy element; put first, so it covers everything after it. */
export function policyMetaMarkup(policy: string): string {
  return `<meta http-equiv="Content-Security-Policy" content="${policy}">`;
}

const XHTML_NS = 'http://www.w3.org/1999/xhtml';
const POLICY_MARK = 'data-velarix-csp';

/** Adds the policy element first in a document's head (or root), once per document. */
export function addPolicyMeta(doc: Document | null | undefined, policy: string): void {
  if (!doc) return;
  if (doc.querySelector(`meta[${POLICY_MARK}="1"]`)) return;
  const parent = doc.head ?? doc.documentElement;
  if (!parent) return;
  const meta = doc.createElementNS(XHTML_NS, 'meta');
  meta.setAttribute('http-equiv', 'Content-Security-Policy');
  meta.setAttribute('content', policy);
  meta.setAttribute(POLICY_MARK, '1');
  parent.insertBefore(meta, parent.firstChild);
}

// ---------------------------------------------------------------- sanitiser

/** The prefix the sanitiser gives every id and name it keeps. */
export const USER_CONTENT_PREFIX = 'user-content-';

/**
 * Settings every HTML and SVG output is sanitised with, on top of its own: an id or a
 * name from a document can shadow neither the page's globals (a bookmark named like one
 * of the page's own globals) nor document or form properties. The sanitiser keeps each id
 * and name under `USER_CONTENT_PREFIX`; `fenceReferences` moves the output's references
 * along, and in-document links find their targets under either form.
 */
export const FENCE_SANITIZE = { SANITIZE_DOM: true, SANITIZE_NAMED_PROPS: true } as const;

const prefixed = (id: string): string => (id.startsWith(USER_CONTENT_PREFIX) ? id : `${USER_CONTENT_PREFIX}${id}`);
const LOCAL_URL = /url\(\s*(['"]?)#([^'")\s]+)\1\s*\)/gi;
const prefixUrls = (value: string): string => value.replace(LOCAL_URL, (_whole, quote: string, id: string) => `url(${quote}#${prefixed(id)}${quote})`);

/**
 * Points one sanitised element's references at the prefixed ids: `url(#id)` in any
 * attribute or style sheet, and the `#id` of `href`/`xlink:href` on elements that draw
 * what they point at (`use`, `textPath`, gradients). Links (`a`) keep their targets: the
 * in-document link handler looks under both forms.
 */
export function fenceReferences(el: Element): void {
  for (const attr of Array.from(el.attributes)) {
    if (attr.value.includes('#') && /url\(/i.test(attr.value)) el.setAttribute(attr.name, prefixUrls(attr.value));
  }
  if (el.localName === 'style' && el.textContent?.includes('url(')) el.textContent = prefixUrls(el.textContent);
  if (el.localName === 'a') return;
  for (const name of ['href', 'xlink:href']) {
    const value = el.getAttribute(name);
    if (value?.startsWith('#') && value.length > 1) el.setAttribute(name, `#${prefixed(value.slice(1))}`);
  }
}

/** The ids an in-document target "#id" may carry: as written and as the sanitiser keeps it. */
export function inDocumentTargets(id: string): string[] {
  const forms = [id, prefixed(id)];
  if (id.startsWith(USER_CONTENT_PREFIX)) forms.push(id.slice(USER_CONTENT_PREFIX.length));
  return [...new Set(forms)].filter((form) => form !== '');
}
