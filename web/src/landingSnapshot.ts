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

/** `html` with `markup` inside its empty root element, marked with the platform it was drawn for. */
export function withLanding(html: string, markup: string, platform: Platform): string {
  const at = html.indexOf(EMPTY_ROOT);
  if (at < 0 || html.indexOf(EMPTY_ROOT, at + 1) >= 0) throw new Error('entry document has no single empty root element');
  const filled = `<div id="root" ${LANDING_PLATFORM_ATTRIBUTE}="${platform}">${markup}</div>`;
  return html.slice(0, at) + filled + html.slice(at + EMPTY_ROOT.length);
}
