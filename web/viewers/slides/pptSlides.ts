// What the legacy PowerPoint viewer does with the converter's output: a slide's markup with
// its pictures in place, the sanitising (foreignObject content in a second pass), the
// style-sheet cleaning, and the mount into the slide box's own shadow tree.
import DOMPurify, { type Config, type ElementHook } from 'dompurify';
import { FENCE_SANITIZE, fenceReferences } from '../common/documentFence';
import type { PptConverted, PptPicture } from './mspptWasm';

export interface SlideSize {
  width: number;
  height: number;
}

/** One slide as the viewer mounts it. */
export interface RenderedSlide {
  html: string;
  css: string;
}

/** The parsed presentation the viewer holds. */
export interface PptPresentation {
  slides: readonly string[];
  size: SlideSize;
  renderSlide(index: number): RenderedSlide;
}

function base64(data: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < data.length; i += 0x8000) {
    binary += String.fromCharCode(...data.subarray(i, i + 0x8000));
  }
  return btoa(binary);
}

const PICTURE_REF = /data-msppt-picture="(\d+)"/g;
const SHOWN_TYPES = /^image\/(png|jpeg|gif|bmp)$/;

/** The presentation over the converter's result; a picture becomes a data URL once, when a slide first needs it. */
export function presentationFrom(converted: PptConverted): PptPresentation {
  const urls = new Map<number, string>();
  const pictureUrl = (index: number): string | null => {
    const known = urls.get(index);
    if (known !== undefined) return known;
    const picture: PptPicture | undefined = converted.pictures[index];
    if (!picture || !SHOWN_TYPES.test(picture.mime) || picture.data.length === 0) return null;
    const url = `data:${picture.mime};base64,${base64(picture.data)}`;
    urls.set(index, url);
    return url;
  };
  return {
    slides: converted.slides,
    size: { width: converted.width, height: converted.height },
    renderSlide(index) {
      const markup = converted.slides[index];
      if (markup === undefined) throw new RangeError(`no slide ${index + 1}`);
      const html = markup.replace(PICTURE_REF, (_whole, k: string) => {
        const url = pictureUrl(Number(k));
        return url ? `src="${url}"` : 'data-msppt-missing=""';
      });
      return { html, css: converted.css };
    },
  };
}

// ---------------------------------------------------------------- sanitising

export const SLIDE_SANITIZE: Config = {
  ...FENCE_SANITIZE,
  ADD_TAGS: ['foreignObject'],
  FORBID_TAGS: ['script', 'iframe', 'object', 'embed', 'form'],
  FORBID_ATTR: ['srcdoc'],
};

const SCHEME = /^([a-z][a-z0-9+.-]*):/i;
const KEPT_SCHEMES = new Set(['http', 'https', 'mailto']);

/**
 * The link rule: an href with a scheme other than http, https or mailto goes; values
 * without a scheme stay. An HTML anchor that keeps its href opens a new context.
 */
export function applyLinkRule(node: Element): void {
  for (const name of ['href', 'xlink:href']) {
    const value = node.getAttribute(name);
    if (value === null) continue;
    const scheme = SCHEME.exec(value.trim());
    if (scheme && !KEPT_SCHEMES.has(scheme[1]!.toLowerCase())) node.removeAttribute(name);
  }
  if (node.nodeName === 'A' && node.hasAttribute('href')) {
    node.setAttribute('target', '_blank');
    node.setAttribute('rel', 'noopener noreferrer');
  }
}

const SVG_NS = 'http://www.w3.org/2000/svg';

function foreignObjects(doc: Document): Element[] {
  return Array.from(doc.getElementsByTagNameNS(SVG_NS, 'foreignObject'));
}

function sanitize(markup: string): string {
  return DOMPurify.sanitize(markup, SLIDE_SANITIZE) as unknown as string;
}

/**
 * Sanitises one slide's markup. HTML inside foreignObject is taken out first and sanitised
 * on its own, as HTML, then put back into the k-th foreignObject of the sanitised slide.
 */
export function sanitizeSlideMarkup(markup: string): string {
  // Without a DOM, DOMPurify hands its input back unchanged; that must not pass as clean.
  if (!DOMPurify.isSupported) throw new Error('sanitiser unavailable');
  const parser = new DOMParser();
  const doc = parser.parseFromString(markup, 'text/html');
  const inner: string[] = [];
  for (const fo of foreignObjects(doc)) {
    inner.push(fo.innerHTML);
    fo.replaceChildren();
  }
  const hook: ElementHook = (node) => {
    applyLinkRule(node);
    // Gradient fills and other references follow their targets' prefixed ids.
    fenceReferences(node);
  };
  DOMPurify.addHook('afterSanitizeAttributes', hook);
  try {
    const clean = parser.parseFromString(sanitize(doc.body.innerHTML), 'text/html');
    foreignObjects(clean).forEach((fo, k) => {
      const content = inner[k];
      if (content !== undefined) fo.innerHTML = sanitize(content);
    });
    return clean.body.innerHTML;
  } finally {
    DOMPurify.removeHook('afterSanitizeAttributes', hook);
  }
}

/** Removes every @import rule and turns every remote url(...) into none. */
export function cleanSlideCss(css: string): string {
  return css
    .replace(/@import\b[^;]*;?/gi, '')
    .replace(/url\(\s*(['"]?)\s*(?:https?:)?\/\/[^)]*\)/gi, 'none');
}

/**
 * Puts a slide into its box: a shadow tree of its own (reused when the box has one), whose
 * whole content becomes the style sheet followed by the markup.
 */
export function mountSlide(box: HTMLElement, css: string, markup: string): void {
  const root = box.shadowRoot ?? box.attachShadow({ mode: 'open' });
  const style = document.createElement('style');
  style.textContent = cleanSlideCss(css);
  const template = document.createElement('template');
  template.innerHTML = markup;
  root.replaceChildren(style, template.content);
}
