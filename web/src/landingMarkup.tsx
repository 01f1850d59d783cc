// Rendered in node at build time (see landingPlugin.ts): the same tree mountApp hydrates.
import { renderToString } from 'react-dom/server';
import type { Platform } from './host';
import { appTree } from './mount';

export function landingMarkup(platform: Platform): string {
  return renderToString(appTree(platform));
}
