// Converter SVG before any of it meets the live document: the shared sanitiser's SVG
// profile, run in place on a tree parsed into an inert document, then the fence's rule
// that nothing may fetch from outside the page.
import DOMPurify, { type Config } from 'dompurify';
import { isLocalUrl, scrubCssUrls } from './documentFence';

export const SVG_SANITIZE: Config = {
  USE_PROFILES: { svg: true, svgFilters: true },
  // Markup that can hold HTML, run code or pull in style sheets has no place in a drawing.
  FORBID_TAGS: ['foreignObject', 'script', 'style', 'a'],
  IN_PLACE: true,
};

/** A reference inside the drawing itself (a gradient, a pattern), or inline data. */
const staysInPage = (target: string): boolean => target.trim().startsWith('#') || isLocalUrl(target);

/**
 * Sanitises an SVG root and everything below it, in place. The root must belong to an
 * inert document (from `DOMParser`). Throws when no sanitiser is available: an
 * unsanitised tree must never pass as clean.
 */
export function sanitizeSvgInPlace(root: Element): void {
  if (!DOMPurify.isSupported) throw new Error('sanitiser unavailable');
  DOMPurify.sanitize(root, SVG_SANITIZE);
  for (const el of [root, ...Array.from(root.querySelectorAll('*'))]) {
    for (const attr of Array.from(el.attributes)) {
      if (attr.localName === 'href' && !staysInPage(attr.value)) el.removeAttributeNode(attr);
      // Styles and presentation attributes (fill, filter, mask, marker-*) may name url()s.
      else if (/url\s*\(/i.test(attr.value)) attr.value = scrubCssUrls(attr.value, staysInPage);
    }
  }
}
