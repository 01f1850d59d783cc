// The policy every chapter document carries: from the moment it is added,
// later loads may only use inline styles and data/object-URL images and fonts.
export const EPUB_CHAPTER_CSP = "default-src 'none'; img-src data: blob:; style-src 'unsafe-inline'; font-src data: blob:";

const XHTML_NS = 'http://www.w3.org/1999/xhtml';

/** Adds the policy meta element to a chapter's head (or root), once per document. */
export function injectEpubCsp(contents: { document?: Document | null } | null | undefined): void {
  const doc = contents?.document;
  if (!doc) return;
  if (doc.querySelector('meta[data-velarix-csp="1"]')) return;
  const parent = doc.head ?? doc.documentElement;
  if (!parent) return;
  const meta = doc.createElementNS(XHTML_NS, 'meta');
  meta.setAttribute('http-equiv', 'Content-Security-Policy');
  meta.setAttribute('content', EPUB_CHAPTER_CSP);
  meta.setAttribute('data-velarix-csp', '1');
  parent.insertBefore(meta, parent.firstChild);
}
