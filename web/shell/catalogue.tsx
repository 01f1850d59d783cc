import { lazy, type ComponentType, type LazyExoticComponent } from 'react';
import { ImageViewer } from '../viewers/image/ImageViewer';
import { TextViewer } from '../viewers/text/TextViewer';
import type { ViewerId } from './detect';
import type { ViewerProps } from './types';

type ViewerComponent = ComponentType<ViewerProps> | LazyExoticComponent<ComponentType<ViewerProps>>;
/** A viewer module; `warmUp` readies what its first file needs (libraries, workers) ahead of one. */
interface LoadedViewer {
  default: ComponentType<ViewerProps>;
  warmUp?: () => Promise<unknown>;
}
type ViewerModule = () => Promise<LoadedViewer>;

export interface CatalogueEntry {
  /** A viewer in the entry module. */
  component?: ComponentType<ViewerProps>;
  /** A viewer in its own module, fetched the first time a file needs it. */
  load?: ViewerModule;
}

/**
 * The one place a viewer is added: its module (kind → viewer is in detect.ts,
 * ceilings in limits.ts). A viewer without an entry shows the unsupported text.
 */
export const VIEWER_CATALOGUE: Partial<Record<ViewerId, CatalogueEntry>> = {
  TextViewer: { component: TextViewer },
  ImageViewer: { component: ImageViewer },
  XlsxViewer: { load: () => import('../viewers/sheets/XlsxViewer') },
  XlsViewer: { load: () => import('../viewers/sheets/XlsViewer') },
  PdfViewer: { load: () => import('../viewers/pdf/PdfViewer') },
  EmlViewer: { load: () => import('../viewers/eml/EmlViewer') },
  RtfViewer: { load: () => import('../viewers/rtf/RtfViewer') },
  DocxViewer: { load: () => import('../viewers/docx/DocxViewer') },
  PptxViewer: { load: () => import('../viewers/slides/PptxViewer') },
  PptViewer: { load: () => import('../viewers/slides/PptViewer') },
  EpubViewer: { load: () => import('../viewers/epub/EpubViewer') },
  DocViewer: { load: () => import('../viewers/doc/DocViewer') },
  ZipViewer: { load: () => import('../viewers/archive/ZipViewer') },
  ArchiveViewer: { load: () => import('../viewers/archive/ArchiveViewer') },
  CbzViewer: { load: () => import('../viewers/archive/CbzViewer') },
  DataViewer: { load: () => import('../viewers/data/DataViewer') },
  FontViewer: { load: () => import('../viewers/font/FontViewer') },
  AudioViewer: { load: () => import('../viewers/media/AudioViewer') },
  VideoViewer: { load: () => import('../viewers/media/VideoViewer') },
  ModelViewer: { load: () => import('../viewers/model/ModelViewer') },
  CadViewer: { load: () => import('../viewers/cad/CadViewer') },
  OfdViewer: { load: () => import('../viewers/ofd/OfdViewer') },
  CsvViewer: { load: () => import('../viewers/csv/CsvViewer') },
  MarkdownViewer: { load: () => import('../viewers/markdown/MarkdownViewer') },
};

// Some libraries replace platform classes when their module is evaluated (pptxviewjs puts
// its own helper in window.FileReader), which breaks every later reader of files in the
// page. The page's own classes, as they were before any viewer ran, are put back.
const PLATFORM_CLASSES = ['FileReader', 'Blob', 'File', 'URL', 'Worker', 'TextDecoder', 'TextEncoder', 'DOMParser'];
const platform = new Map<string, unknown>(PLATFORM_CLASSES.map((name) => [name, Reflect.get(globalThis, name)]));

export function restorePlatformClasses(): void {
  for (const [name, original] of platform) {
    if (original !== undefined && Reflect.get(globalThis, name) !== original) Reflect.set(globalThis, name, original);
  }
}

const resolved = new Map<ViewerId, ViewerComponent>();
const fetched = new Map<ViewerId, Promise<LoadedViewer>>();
// Modules already in the page (warmed, or fetched for an earlier file).
const ready = new Map<ViewerId, LoadedViewer>();

/** A viewer's module, fetched once; the mark lets benches see when it became usable. */
function viewerModule(id: ViewerId, load: ViewerModule): Promise<LoadedViewer> {
  let module = fetched.get(id);
  if (!module) {
    module = load().then((m) => {
      restorePlatformClasses();
      ready.set(id, m);
      performance.mark(`velarix:module:${id}`);
      return m;
    });
    // A failed fetch is tried again the next time.
    module.catch(() => fetched.delete(id));
    fetched.set(id, module);
  }
  return module;
}

export function viewerComponent(id: ViewerId): ViewerComponent | undefined {
  const known = resolved.get(id);
  if (known) return known;
  const entry = VIEWER_CATALOGUE[id];
  const load = entry?.load;
  // A module already in the page is used as it is: a lazy one would still wait a render for it.
  const component = entry?.component ?? ready.get(id)?.default ?? (load ? lazy(() => viewerModule(id, load)) : undefined);
  if (component) resolved.set(id, component);
  return component;
}

/** The viewers most files open in, most used first: warmed while the landing page is idle. */
export const WARM_VIEWERS: readonly ViewerId[] = [
  'PdfViewer',
  // E-invoices and official papers arrive as OFD.
  'OfdViewer',
  'DocxViewer',
  'XlsxViewer',
  'PptxViewer',
  'DocViewer',
  'EmlViewer',
  'EpubViewer',
  'XlsViewer',
  'FontViewer',
  'ZipViewer',
  'ArchiveViewer',
  'CbzViewer',
  'DataViewer',
  'AudioViewer',
  'VideoViewer',
  // Last: their code takes longest to evaluate (rtf.js carries every code page).
  'RtfViewer',
  'ModelViewer',
  'CadViewer',
];

let warming = true;

/** Stops the warm-up: a chosen file has the page to itself. */
export function stopWarmUp(): void {
  warming = false;
}

type IdleWait = (run: () => void) => void;

// WebKitGTK may lack idle callbacks; a short pause after the last task stands in.
const nextIdle: IdleWait = (run) => {
  if (typeof requestIdleCallback === 'function') requestIdleCallback(() => run(), { timeout: 2000 });
  else setTimeout(run, 50);
};

/**
 * Fetches, compiles and readies the common viewers one at a time, each in an idle
 * moment after the landing page has painted, so a first file does not wait for its
 * viewer's code. Stops for good once a file is chosen; never throws.
 */
export function warmViewersWhenIdle(ids: readonly ViewerId[] = WARM_VIEWERS, idle: IdleWait = nextIdle): void {
  const queue = [...ids];
  const step = () => {
    const id = queue.shift();
    const load = id ? VIEWER_CATALOGUE[id]?.load : undefined;
    if (!warming) return;
    if (!id) {
      // Benches wait for this before choosing a file, as a person resting on the landing page.
      performance.mark('velarix:warm:done');
      return;
    }
    if (!load) {
      idle(step);
      return;
    }
    viewerModule(id, load)
      .then((module) => (warming ? module.warmUp?.() : undefined))
      .catch(() => undefined)
      .then(() => {
        performance.mark(`velarix:warm:${id}`);
        idle(step);
      });
  };
  // After the first paint: a frame, then the first idle moment.
  requestAnimationFrame(() => idle(step));
}
