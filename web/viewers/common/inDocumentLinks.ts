import type { MouseEvent } from 'react';
import { inDocumentTargets } from './documentFence';

/**
 * Click handler body for document views: a link to a target inside the document
 * ("#name") scrolls that target into view within `host` instead of changing the
 * page's address. The target is found under its id as written or as the sanitiser
 * keeps it (prefixed). Other clicks are left alone.
 */
export function followInDocumentLink(e: MouseEvent<HTMLElement>, host: HTMLElement | null): void {
  const anchor = (e.target as Element | null)?.closest?.('a[href^="#"]');
  if (!anchor || !host || !host.contains(anchor)) return;
  e.preventDefault();
  const raw = (anchor.getAttribute('href') ?? '').slice(1);
  let id = raw;
  try {
    id = decodeURIComponent(raw);
  } catch {
    // A stray '%' in a bookmark name: look it up as written.
  }
  const wanted = new Set(inDocumentTargets(id));
  // Compared as values, not written into a selector: a bookmark name is the document's text.
  const target = wanted.size === 0 ? undefined : Array.from(host.querySelectorAll('[id], a[name]')).find((el) => wanted.has(el.id) || (el.localName === 'a' && wanted.has(el.getAttribute('name') ?? '')));
  target?.scrollIntoView({ block: 'start' });
}
