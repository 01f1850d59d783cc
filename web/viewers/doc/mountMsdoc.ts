import { DOC_LINKS, dropFetchingAttributes, fenceLinks } from '../common/documentFence';
import { ResourceScope } from '../common/resourceScope';
import type { MsdocAttachment, MsdocRendered } from './msdocWasm';

export { FORBID_ATTR, FORBID_TAGS, POLICY_NAME, resetTrustedTypesPolicyForTests, sanitizeDocHtml, type Sanitizer } from '../common/htmlSanitizer';
import { sanitizeDocHtml, type Sanitizer } from '../common/htmlSanitizer';

const IMAGE_DATA = /^data:image\/(png|jpeg|gif);/i;

/**
 * What the converter's defaults promise, enforced once more on the sanitised tree:
 * only in-document links stay links (others keep their text), and pictures come only
 * from embedded data, so nothing in a document makes the page fetch anything.
 */
export function blockExternal(root: ParentNode): void {
  fenceLinks(root, DOC_LINKS);
  for (const el of Array.from(root.querySelectorAll('[src]'))) {
    if (!(el.localName === 'img' && IMAGE_DATA.test(el.getAttribute('src') ?? ''))) el.remove();
  }
  dropFetchingAttributes(root);
  for (const el of Array.from(root.querySelectorAll('[style]'))) {
    if (/url\s*\(|image-set\s*\(/i.test(el.getAttribute('style') ?? '')) el.removeAttribute('style');
  }
}

/** The renderer wraps its output in its own root; the mount step provides that root. */
function unwrapRoot(fragment: DocumentFragment): DocumentFragment {
  const elements = Array.from(fragment.children);
  const only = elements.length === 1 ? elements[0] : null;
  if (!only || !only.classList.contains('msdoc-root')) return fragment;
  const inner = document.createDocumentFragment();
  inner.append(...Array.from(only.childNodes));
  return inner;
}

const ATTACHMENT_INDEX = 'data-msdoc-attachment';

/**
 * Turns the renderer's attachment markers into download links for the files that have
 * contents; the others stay plain text. The links' object URLs belong to `scope`.
 */
function linkAttachments(root: ParentNode, attachments: readonly MsdocAttachment[], scope: ResourceScope): void {
  for (const span of Array.from(root.querySelectorAll(`span.msdoc-attachment[${ATTACHMENT_INDEX}]`))) {
    const raw = span.getAttribute(ATTACHMENT_INDEX) ?? '';
    span.removeAttribute(ATTACHMENT_INDEX);
    const file = /^\d{1,9}$/.test(raw) ? attachments[Number(raw)] : undefined;
    if (!file?.data) continue;
    const url = scope.objectUrl(new Blob([file.data], { type: 'application/octet-stream' }));
    // Built through the DOM: the name is the document's text and never becomes markup.
    const link = document.createElement('a');
    link.className = 'msdoc-attachment';
    link.href = url;
    link.download = file.name;
    link.textContent = file.name;
    span.replaceWith(link);
  }
}

/** The sanitised, fenced fragment of one piece of the renderer's HTML; throws when sanitising fails. */
function cleanPiece(html: string, attachments: readonly MsdocAttachment[], scope: ResourceScope, sanitize: Sanitizer): DocumentFragment {
  const fragment = unwrapRoot(sanitize(html));
  blockExternal(fragment);
  // After blockExternal, which would take these links for outside ones.
  linkAttachments(fragment, attachments, scope);
  return fragment;
}

function shell(rendered: MsdocRendered): { style: HTMLStyleElement; root: HTMLDivElement } {
  const style = document.createElement('style');
  style.setAttribute('data-msdoc', '');
  style.textContent = rendered.css;
  const root = document.createElement('div');
  root.className = 'msdoc-root';
  return { style, root };
}

/**
 * Replaces the element's whole content with the document's style sheet (marked
 * `data-msdoc`) and a `msdoc-root` block holding the sanitised HTML. If sanitising
 * is unavailable or fails, the HTML goes in as plain text: shown, never interpreted.
 * Returns the function that gives back the object URLs of the attachment links; call it
 * when the document goes away.
 */
export function mountMsdoc(
  element: Element,
  rendered: MsdocRendered,
  sanitize: Sanitizer = sanitizeDocHtml,
): () => void {
  const { style, root } = shell(rendered);
  const scope = new ResourceScope();
  let fragment: DocumentFragment | null = null;
  try {
    fragment = cleanPiece(rendered.html, rendered.attachments, scope, sanitize);
  } catch {
    scope.dispose();
    fragment = null;
  }
  if (fragment) root.append(fragment);
  else root.textContent = rendered.html;
  element.replaceChildren(style, root);
  return () => scope.dispose();
}

// ---------------------------------------------------------------- in slices

/** Characters of HTML sanitised and attached in one piece. */
export const SLICE_CHARS = 64 * 1024;
/** Work done between two yields to the browser, so the page keeps answering. */
export const SLICE_BUDGET_MS = 40;

const ROOT_OPEN = '<div class="msdoc-root">';
/**
 * Whether a paragraph without a top margin of its own starts at `at`. A slice is its own
 * box, so the margins on either side of a cut no longer collapse into one; with no top
 * margin after the cut, the gap is the one before it either way.
 */
function opensPlainParagraph(html: string, at: number): boolean {
  if (!html.startsWith('<p class="msdoc-paragraph', at)) return false;
  const end = html.indexOf('>', at);
  return end !== -1 && !html.slice(at, end).includes('margin-top');
}

// The renderer's elements without a closing tag.
const VOID_TAGS = ['br', 'hr', 'img', 'wbr'];

function isVoidTag(html: string, at: number): boolean {
  for (const name of VOID_TAGS) {
    if (html.startsWith(name, at + 1)) {
      const next = html.charCodeAt(at + 1 + name.length);
      if (next === 0x3e /* > */ || next === 0x20 || next === 0x0a || next === 0x09 || next === 0x2f) return true;
    }
  }
  return false;
}

/** Where the root's content lies in the renderer's HTML; the whole HTML when it has no root of its own. */
function contentRange(html: string): { from: number; to: number } {
  const lead = html.search(/\S/);
  if (lead >= 0 && html.startsWith(ROOT_OPEN, lead)) {
    const close = html.lastIndexOf('</div>');
    if (close > lead && html.slice(close + 6).trim() === '') return { from: lead + ROOT_OPEN.length, to: close };
  }
  return { from: 0, to: html.length };
}

/**
 * The end of the slice that begins at `from` (a block boundary): just after the line
 * break that ends the first top-level block reaching `sliceChars` characters, or `to`.
 * -1 when the markup between is not of the renderer's shape. The renderer escapes "<"
 * and ">" in text and attributes and ends every block with a line break, so counting
 * tags finds the block boundaries.
 */
export function nextDocCut(html: string, from: number, to: number, sliceChars: number = SLICE_CHARS): number {
  let depth = 0;
  // From tag to tag: text holds no "<", and a break between blocks follows a tag's ">".
  for (let i = html.indexOf('<', from); i !== -1 && i < to; i = html.indexOf('<', i + 1)) {
    const end = html.indexOf('>', i);
    if (end === -1 || end >= to) return -1;
    if (html.charCodeAt(i + 1) === 0x2f /* / */) {
      if (--depth < 0) return -1;
    } else if (!isVoidTag(html, i)) {
      depth++;
    }
    const next = end + 2;
    if (depth === 0 && html.charCodeAt(end + 1) === 0x0a /* \n */ && next - from >= sliceChars && next < to && opensPlainParagraph(html, next)) {
      return next;
    }
    i = end;
  }
  return depth === 0 ? to : -1;
}

/**
 * The root's content and all its cut points, each just after a line break between two
 * top-level blocks, about `sliceChars` apart. Markup of any other shape gives one piece,
 * the whole of it.
 */
export function sliceDocHtml(html: string, sliceChars: number = SLICE_CHARS): { from: number; to: number; cuts: number[] } {
  const { from, to } = contentRange(html);
  const cuts: number[] = [];
  for (let at = from; at < to; ) {
    const cut = nextDocCut(html, at, to, sliceChars);
    if (cut === -1) return { from: 0, to: html.length, cuts: [] };
    if (cut < to) cuts.push(cut);
    at = cut;
  }
  return { from, to, cuts };
}

const pause = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export interface SlicedMountOptions {
  /** Stops the attaching between two slices (the promise then rejects with the abort reason). */
  signal?: AbortSignal;
  /** Holds the attachment links' object URLs. */
  scope: ResourceScope;
  sanitize?: Sanitizer;
  sliceChars?: number;
  budgetMs?: number;
}

/**
 * The mount step of `mountMsdoc`, giving the same content, done in slices of whole
 * top-level blocks: each slice is sanitised and attached on its own, and the browser
 * gets the thread back between slices, so a long document paints its first screen
 * after its first slice and never blocks the page for long. A document of more than
 * one slice has each slice in a `msdoc-slice` box inside the root; one of a single
 * slice is mounted exactly as `mountMsdoc` mounts it. If sanitising fails on any
 * slice, the whole HTML goes in as plain text, as in one piece.
 */
export async function mountMsdocInSlices(element: Element, rendered: MsdocRendered, options: SlicedMountOptions): Promise<void> {
  const { signal, scope, sanitize = sanitizeDocHtml, sliceChars = SLICE_CHARS, budgetMs = SLICE_BUDGET_MS } = options;
  const { style, root } = shell(rendered);
  const { html } = rendered;
  const range = contentRange(html);
  let to = range.to;
  element.replaceChildren(style, root);
  // The links of the slices shown so far; a failure takes them back with the slices.
  const pieces = new ResourceScope();
  scope.add(() => pieces.dispose());
  // Cuts are found slice by slice, so that finding them is spread out too.
  let boxed: boolean | null = null;
  let since = performance.now();
  for (let at = range.from; at < to; ) {
    if (boxed !== null && performance.now() - since >= budgetMs) {
      await pause();
      since = performance.now();
    }
    signal?.throwIfAborted();
    let cut = nextDocCut(html, at, to, sliceChars);
    if (cut === -1) {
      // Not of the renderer's shape from here on: the rest in one piece (all of it, at the start).
      if (boxed === null) {
        at = 0;
        to = html.length;
      }
      cut = to;
    }
    boxed ??= cut < to;
    let fragment: DocumentFragment;
    try {
      fragment = cleanPiece(html.slice(at, cut), rendered.attachments, pieces, sanitize);
    } catch {
      pieces.dispose();
      root.textContent = html;
      return;
    }
    at = cut;
    if (boxed) {
      // A long document: each slice in a box of its own, which the browser skips while it
      // is away from the view, sized until then from its amount of text.
      const box = document.createElement('div');
      box.className = 'msdoc-slice';
      box.style.setProperty('contain-intrinsic-size', `auto ${estimatedHeight(fragment)}px`);
      box.append(fragment);
      root.append(box);
    } else {
      root.append(fragment);
    }
  }
}

/** About how tall a slice stands on the sheet: its lines of text at the sheet's width, and a gap per block. */
function estimatedHeight(fragment: DocumentFragment): number {
  const LINE_PX = 22.4; // 14 px text, line height 1.6
  const CHARS_PER_LINE = 80;
  let height = 0;
  for (const block of Array.from(fragment.children)) {
    const chars = block.textContent?.length ?? 0;
    height += Math.max(1, Math.ceil(chars / CHARS_PER_LINE)) * LINE_PX + 7;
  }
  return Math.round(height);
}
