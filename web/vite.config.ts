import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import { licencesPlugin } from './shell/drawer/licencesPlugin';
import { landingPlugin } from './src/landingPlugin';
import { pdfjsAssets } from './viewers/pdf/pdfjsAssetsPlugin';

// One policy text for the meta element here and the host's response header.
const csp = readFileSync(fileURLToPath(new URL('../config/csp.txt', import.meta.url)), 'utf8').trim();

function cspMeta(): Plugin {
  return {
    name: 'velarix-csp',
    transformIndexHtml: (html) => html.replace('%VELARIX_CSP%', csp),
  };
}

const licences = licencesPlugin();

// dxf-viewer declares opentype.js 1.x for a font path the drawing viewer never takes: one copy (2.0.0) in the bundle.
function oneOpentype(): Plugin {
  const shim = fileURLToPath(new URL('./viewers/cad/opentypeDefault.ts', import.meta.url));
  return {
    name: 'velarix-one-opentype',
    enforce: 'pre',
    resolveId: (source, importer) => (source === 'opentype.js' && importer?.includes('/node_modules/dxf-viewer/') ? shim : null),
  };
}

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: './',
  plugins: [react(), cspMeta(), pdfjsAssets(), oneOpentype(), licences.main, landingPlugin()],
  worker: { plugins: () => [oneOpentype(), licences.worker()] },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // Inline data: URLs would need a looser policy for scripts; keep every asset a file.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 2048,
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['src/test-setup.ts'],
    testTimeout: 20000,
    include: ['src/**/*.test.{ts,tsx}', 'shell/**/*.test.{ts,tsx}', 'viewers/**/*.test.{ts,tsx}'],
  },
});
