// Build step: draws the landing page with the page's own components (in node, through a
// throw-away dev server that loads modules the way the bundle does) into index.html and a
// desktop.html copy, each for its platform.
import { createServer, type Plugin } from 'vite';
import type { Platform } from './host';
import { entryAfterLanding, SNAPSHOT_DOCUMENTS, withLanding } from './landingSnapshot';

type Render = (platform: Platform) => string;

async function withRenderer<T>(root: string, configFile: string | false, use: (render: Render) => T): Promise<T> {
  const server = await createServer({
    root,
    configFile,
    logLevel: 'error',
    appType: 'custom',
    server: { middlewareMode: true, hmr: false, ws: false },
    // React and its server renderer come from node_modules as they are.
    ssr: { external: true },
    optimizeDeps: { noDiscovery: true, include: [] },
  });
  try {
    const module = (await server.ssrLoadModule('/src/landingMarkup.tsx')) as { landingMarkup: Render };
    return use(module.landingMarkup);
  } finally {
    await server.close();
  }
}

export function landingPlugin(): Plugin {
  let root = '';
  let configFile: string | false = false;
  return {
    name: 'velarix-landing',
    apply: 'build',
    enforce: 'post',
    configResolved(config) {
      root = config.root;
      configFile = config.configFile ?? false;
    },
    async generateBundle(_options, bundle) {
      const entry = bundle['index.html'];
      if (!entry || entry.type !== 'asset') return;
      const html = entryAfterLanding(String(entry.source));
      await withRenderer(root, configFile, (render) => {
        for (const { file, platform } of SNAPSHOT_DOCUMENTS) {
          const source = withLanding(html, render(platform), platform);
          if (file === 'index.html') entry.source = source;
          else this.emitFile({ type: 'asset', fileName: file, source });
        }
      });
    },
  };
}
