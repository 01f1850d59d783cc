import DOMPurify, { type Config } from 'dompurify';
import { DOC_LINKS, dropFetchingAttributes, fenceLinks } from '../common/documentFence';
import { ResourceScope } from '../common/resourceScope';
import type { MsdocAttachment, MsdocRendered } from './msdocWasm';

export const POLICY_NAME = 'file-viewer-document-sanitizer';
export const FORBID_TAGS = ['base', 'embed', 'form', 'iframe', 'object', 'script', 'style', 'template'];
export const FORBID_ATTR = ['action', 'formaction', 'srcdoc'];

type Policy = NonNullable<Config['TRUSTED_TYPES_POLICY']>;
interface PolicyFactory {
  createPolicy(name: string, rules: { createHTML(s: string): string; createScriptURL(s: string): string }): Policy;
}

let policy: Policy | null | undefined;

/**
 * The policy DOMPurify parses through where the web view has trusted types; made once,
 * because a second policy of the same name is refused under a strict policy list.
 */
function trustedTypesPolicy(): Policy | null {
  if (policy !== undefined) return policy;
  const factory = (globalThis as { trustedTypes?: PolicyFactory }).trustedTypes;
  policy = null;
  if (factory && typeof factory.createPolicy === 'function') {
    try {
      // Pass-through: DOMPurify is what makes the markup safe; the policy only carries it.
      policy = factory.createPolicy(POLICY_NAME, { createHTML: (s) => s, createScriptURL: (s) => s });
    } catch {
      policy = null;
    }
  }
  return policy;
}

/** Test hook: forget the policy so that another global `trustedTypes` is consulted. */
export function resetTrustedTypesPolicyForTests(): void {
  policy = undefined;
}

export type Sanitizer = (html: string) => DocumentFragment;

export const sanitizeDocHtml: Sanitizer = (html) => {
  // Without a DOM, DOMPurify hands its input back unchanged; that must not pass as clean.
  if (!DOMPurify.isSupported) throw new Error('sanitiser unavailable');
  const tt = trustedTypesPolicy();
  const fragment: unknown = DOMPurify.sanitize(html, {
    USE_PROFILES: { html: true },
    FORBID_TAGS,
    FORBID_ATTR,
    RETURN_DOM_FRAGMENT: true,
    ...(tt ? { TRUSTED_TYPES_POLICY: tt } : {}),
  });
  if (!(fragment instanceof DocumentFragment)) throw new Error('sanitiser returned no fragment');
  return fragment;
};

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
  const style = document.createElement('style');
  style.setAttribute('data-msdoc', '');
  style.textContent = rendered.css;
  const root = document.createElement('div');
  root.className = 'msdoc-root';
  let fragment: DocumentFragment | null = null;
  try {
    fragment = unwrapRoot(sanitize(rendered.html));
    blockExternal(fragment);
  } catch {
    fragment = null;
  }
  const scope = new ResourceScope();
  if (fragment) {
    // After blockExternal, which would take these links for outside ones.
    linkAttachments(fragment, rendered.attachments, scope);
    root.append(fragment);
  } else {
    root.textContent = rendered.html;
  }
  element.replaceChildren(style, root);
  return () => scope.dispose();
}
