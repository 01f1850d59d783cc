// The sanitiser for documents shown as HTML in the page itself (converted Word
// documents, rendered Markdown): DOMPurify's HTML profile without active or
// fetching elements, parsed through one trusted-types policy where the web view
// enforces them.
import DOMPurify, { type Config } from 'dompurify';
import { FENCE_SANITIZE } from './documentFence';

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

/** Sanitised HTML as a fragment of the live document; throws when no sanitiser can run. */
export const sanitizeDocHtml: Sanitizer = (html) => {
  // Without a DOM, DOMPurify hands its input back unchanged; that must not pass as clean.
  if (!DOMPurify.isSupported) throw new Error('sanitiser unavailable');
  const tt = trustedTypesPolicy();
  const fragment: unknown = DOMPurify.sanitize(html, {
    ...FENCE_SANITIZE,
    USE_PROFILES: { html: true },
    FORBID_TAGS,
    FORBID_ATTR,
    RETURN_DOM_FRAGMENT: true,
    ...(tt ? { TRUSTED_TYPES_POLICY: tt } : {}),
  });
  if (!(fragment instanceof DocumentFragment)) throw new Error('sanitiser returned no fragment');
  return fragment;
};

