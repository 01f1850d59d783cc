import { act, fireEvent, screen } from '@testing-library/react';
import type { Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Platform } from './host';
import { landingMarkup } from './landingMarkup';
import { entryAfterLanding, LANDING_PLATFORM_ATTRIBUTE, withLanding } from './landingSnapshot';
import { mountApp } from './mount';

const DOCUMENT = '<html><head></head><body>\n    <div id="root"></div>\n  </body></html>';

describe('withLanding', () => {
  it('fills the one empty root element and marks the platform', () => {
    const html = withLanding(DOCUMENT, '<p>x</p>', 'desktop');
    expect(html).toContain(`<div id="root" ${LANDING_PLATFORM_ATTRIBUTE}="desktop"><p>x</p></div>`);
    expect(html.replace(/<div id="root".*<\/div>/, '')).toBe(DOCUMENT.replace('<div id="root"></div>', ''));
  });

  it.each([
    ['no root', '<html><body></body></html>'],
    ['a root already filled', '<div id="root"><p>old</p></div>'],
    ['two roots', '<div id="root"></div><div id="root"></div>'],
  ])('refuses a document with %s', (_case, html) => {
    expect(() => withLanding(html, '<p>x</p>', 'browser')).toThrow(/root/);
  });
});

describe('entryAfterLanding', () => {
  const built = [
    '<html>',
    '  <head>',
    '    <script type="module" crossorigin src="./assets/index-a1.js"></script>',
    '    <link rel="stylesheet" crossorigin href="./assets/index-b2.css">',
    '  </head>',
    '  <body>',
    '    <div id="root"></div>',
    '  </body>',
    '</html>',
  ].join('\n');

  it('moves the entry module after the root and lets it load without holding the document', () => {
    const html = entryAfterLanding(built);
    expect(html.match(/<script/g)).toHaveLength(1);
    const script = html.indexOf('<script type="module" async crossorigin src="./assets/index-a1.js"></script>');
    expect(script).toBeGreaterThan(html.indexOf('<div id="root">'));
    expect(script).toBeLessThan(html.indexOf('</body>'));
    expect(html).toContain('<link rel="stylesheet" crossorigin href="./assets/index-b2.css">\n  </head>');
  });

  it('refuses a document without an entry module', () => {
    expect(() => entryAfterLanding(built.replace(/ *<script.*\n/, ''))).toThrow(/module script/);
  });
});

let mounted: Root | null = null;
afterEach(() => {
  act(() => mounted?.unmount());
  mounted = null;
  document.body.replaceChildren();
  delete window.__VELARIX_HOST__;
  vi.restoreAllMocks();
});

function runAs(platform: Platform): void {
  if (platform === 'desktop') window.__VELARIX_HOST__ = { invoke: async () => null, listen: () => () => {} };
}

/** The built document's root as the plugin leaves it, drawn for `drawnFor`. */
function builtRoot(drawnFor: Platform): HTMLElement {
  // The test build's server renderer notes that layout effects wait for the page; they only listen.
  const quiet = vi.spyOn(console, 'error').mockImplementation(() => {});
  document.body.innerHTML = withLanding('<div id="root"></div>', landingMarkup(drawnFor), drawnFor);
  quiet.mockRestore();
  return document.getElementById('root') as HTMLElement;
}

describe('the drawn landing taken over by the page', () => {
  it.each([
    ['browser', 'browser', true, '拖入文件，或点击选择'],
    ['desktop', 'desktop', true, '点击选择本地文件'],
    ['browser', 'desktop', false, '点击选择本地文件'],
    ['desktop', 'browser', false, '拖入文件，或点击选择'],
  ] as const)('drawn for %s, running as %s', async (drawnFor, running, kept, zoneText) => {
    runAs(running);
    const root = builtRoot(drawnFor);
    const errors = vi.spyOn(console, 'error');
    const zoneBefore = root.querySelector('[data-testid="drop-zone"]');
    await act(async () => {
      mounted = mountApp(root);
    });
    const zone = screen.getByTestId('drop-zone');
    // Taken over, the drawn nodes stay; drawn for another platform, they are replaced.
    expect(zone === zoneBefore).toBe(kept);
    expect(zone.textContent).toContain(zoneText);
    expect(root.querySelectorAll('[data-testid="page"]')).toHaveLength(1);
    expect(errors).not.toHaveBeenCalled();
    // The handlers are live: the settings button opens the drawer.
    fireEvent.click(screen.getByRole('button', { name: '设置' }));
    expect(await screen.findByRole('dialog', { name: '设置' })).toBeTruthy();
  });
});
