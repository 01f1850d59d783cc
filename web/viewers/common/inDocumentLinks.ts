import type { MouseEvent } from 'react';

/**
 * Click handler body for document views: a link to a target inside the document
 * ("#name") scrolls that target into view within `host` instead of changing the
 * page's address. Other clicks are left alone.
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
  const target = id ? host.querySelector(`[id="${CSS.escape(id)}"], a[name="${CSS.escape(id)}"]`) : null;
  target?.scrollIntoView({ block: 'start' });
}
