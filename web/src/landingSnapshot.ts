// The landing page drawn at build time into the entry documents, so the first frame
// needs neither the modules nor a render: index.html as a browser draws it, desktop.html
// (the window's start page) as the desktop window does. mountApp (mount.tsx) takes it over.
import type { Platform } from './host';

export const LANDING_PLATFORM_ATTRIBUTE = 'data-landing';

/** The entry document each platform starts from; the others start from index.html. */
export const SNAPSHOT_DOCUMENTS: ReadonlyArray<{ file: string; platform: Platform }> = [
  { file: 'index.html', platform: 'browser' },
  { file: 'desktop.html', platform: 'desktop' },
];

const EMPTY_ROOT = '<div id="root"></div>';

const ENTRY_SCRIPT = /[ \t]*<script type="module" crossorigin src="([^"]+)"><\/script>\n?/;

/**
 * The entry module moved from the head to the end of the body and made `async`: the drawn
 * landing is whole once the document is parsed, so its first frames need not wait for the
 * modules that make it answer input.
 */
export function entryAfterLanding(html: string): string {
  const found = ENTRY_SCRIPT.exec(html);
  if (!found || html.lastIndexOf('</body>') < found.index) throw new Error('entry document has no module script before its body ends');
  const without = html.slice(0, found.index) + html.slice(found.index + found[0].length);
  const at = without.lastIndexOf('</body>');
  return `${without.slice(0, at)}  <script type="module" async crossorigin src="${found[1]}"></script>\n  ${without.slice(at)}`;
}

/** `html` with `markup` inside its empty root element, marked with the platform it was drawn for. */
export function withLanding(html: string, markup: string, platform: Platform): string {
  const at = html.indexOf(EMPTY_ROOT);
  if (at < 0 || html.indexOf(EMPTY_ROOT, at + 1) >= 0) throw new Error('entry document has no single empty root element');
  const filled = `<div id="root" ${LANDING_PLATFORM_ATTRIBUTE}="${platform}">${markup}</div>`;
  return html.slice(0, at) + filled + html.slice(at + EMPTY_ROOT.length);
}
