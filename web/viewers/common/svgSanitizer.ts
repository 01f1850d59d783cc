// The one sanitiser for SVG documents our converters write before the page shows them:
// shapes, text, paints (and paints built on one another) and clip paths stay; scripts, event attributes, foreign content,
// animation, links and every reference that would leave the document go.
import DOMPurify, { type Config } from 'dompurify';

export const SVG_SANITIZE: Config = {
  USE_PROFILES: { svg: true },
  FORBID_TAGS: ['script', 'foreignObject', 'a', 'use', 'style', 'iframe', 'animate', 'animateMotion', 'animateTransform', 'set', 'feImage'],
  FORBID_ATTR: ['style'],
  RETURN_DOM_FRAGMENT: true,
};

const PICTURE_DATA = /^data:image\/(png|jpeg|gif);base64,/i;
const PAINT_SERVERS = new Set(['pattern', 'lineargradient', 'radialgradient']);
const URL_REF = /url\(\s*(['"]?)([^'")]*)\1\s*\)/gi;

/** Only inline pictures in hrefs, only fragments in url(...): nothing that fetches. */
function fenceReferences(node: Element): void {
  for (const attr of Array.from(node.attributes)) {
    const name = attr.name.toLowerCase();
    if (name === 'href' || name === 'xlink:href' || name === 'src') {
      const value = attr.value.trim();
      // Paint servers may take their content from another one in the same document.
      const inDocument = value.startsWith('#') && PAINT_SERVERS.has(node.localName.toLowerCase());
      if (!PICTURE_DATA.test(value) && !inDocument) node.removeAttribute(attr.name);
      continue;
    }
    URL_REF.lastIndex = 0;
    let match: RegExpExecArray | null;
    let outside = false;
    while ((match = URL_REF.exec(attr.value)) !== null) {
      if (!(match[2] ?? '').trim().startsWith('#')) outside = true;
    }
    if (outside) node.removeAttribute(attr.name);
  }
}

/**
 * Sanitises a whole SVG document and gives it back as XML text, ready to be shown through
 * an image element or inlined. Throws when no SVG root is left or the sanitiser is missing.
 */
export function sanitizeSvgDocument(svg: string): string {
  // Without a DOM, DOMPurify hands its input back unchanged; that must not pass as clean.
  if (!DOMPurify.isSupported) throw new Error('sanitiser unavailable');
  DOMPurify.addHook('afterSanitizeAttributes', fenceReferences);
  let fragment: unknown;
  try {
    fragment = DOMPurify.sanitize(svg, SVG_SANITIZE);
  } finally {
    DOMPurify.removeHook('afterSanitizeAttributes', fenceReferences);
  }
  if (!(fragment instanceof DocumentFragment)) throw new Error('sanitiser returned no fragment');
  const root = fragment.firstElementChild;
  if (!root || root.localName !== 'svg') throw new Error('no SVG document left after sanitising');
  return new XMLSerializer().serializeToString(root);
}
