// Build step: copies pdf.js's character maps and standard fonts into the built
// document (never into the sources), so the asset store carries them and the
// page fetches them on demand. The dev server serves the same paths.
import { createReadStream, readdirSync, readFileSync, statSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import type { Plugin } from 'vite';
import { PDFJS_ASSET_DIR } from './pdfAssets';

const FOLDERS = ['cmaps', 'standard_fonts'] as const;

export function pdfjsAssets(): Plugin {
  const root = dirname(createRequire(import.meta.url).resolve('pdfjs-dist/package.json'));
  return {
    name: 'velarix-pdfjs-assets',
    configureServer(server) {
      server.middlewares.use(`/${PDFJS_ASSET_DIR}/`, (req, res, next) => {
        const [folder, name, ...rest] = (req.url ?? '').split('?')[0].replace(/^\//, '').split('/');
        if (rest.length || !(FOLDERS as readonly string[]).includes(folder) || !/^[\w.-]+$/.test(name ?? '')) return next();
        const path = join(root, folder, name);
        try {
          if (!statSync(path).isFile()) return next();
        } catch {
          return next();
        }
        createReadStream(path).pipe(res);
      });
    },
    generateBundle() {
      for (const folder of FOLDERS) {
        for (const name of readdirSync(join(root, folder))) {
          this.emitFile({
            type: 'asset',
            fileName: `${PDFJS_ASSET_DIR}/${folder}/${name}`,
            source: readFileSync(join(root, folder, name)),
          });
        }
      }
    },
  };
}
