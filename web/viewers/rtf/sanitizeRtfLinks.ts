const ALLOWED_SCHEMES = new Set(['http', 'https', 'mailto']);
const SCHEME = /^([a-z][a-z0-9+.-]*):/i;
// Controls and spaces hidden inside a scheme ("java\tscript:") must not hide it.
const CONTROLS_AND_SPACES = /[\u0000-\u0020]/g;

/**
 * Links produced from the document: anchors whose target has a scheme other
 * than http, https or mailto lose their href (the text stays); all others open
 * in a new browsing context without opener or referrer.
 */
export function sanitizeRtfLinks(root: Element): void {
  for (const anchor of Array.from(root.querySelectorAll('a[href]'))) {
    const cleaned = (anchor.getAttribute('href') ?? '').replace(CONTROLS_AND_SPACES, '');
    const scheme = SCHEME.exec(cleaned)?.[1].toLowerCase();
    if (scheme !== undefined && !ALLOWED_SCHEMES.has(scheme)) {
      anchor.removeAttribute('href');
      continue;
    }
    anchor.setAttribute('target', '_blank');
    anchor.setAttribute('rel', 'noopener noreferrer');
  }
}
