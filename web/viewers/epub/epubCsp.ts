import { CHAPTER_FRAME_POLICY, addPolicyMeta } from '../common/documentFence';

// The policy every chapter document carries: from the moment it is added,
// later loads may only use inline styles and data/object-URL images and fonts.
export const EPUB_CHAPTER_CSP = CHAPTER_FRAME_POLICY;

/** Adds the policy meta element to a chapter's head (or root), once per document. */
export function injectEpubCsp(contents: { document?: Document | null } | null | undefined): void {
  addPolicyMeta(contents?.document, EPUB_CHAPTER_CSP);
}
