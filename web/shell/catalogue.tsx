import { lazy, type ComponentType, type LazyExoticComponent } from 'react';
import { ImageViewer } from '../viewers/image/ImageViewer';
import { TextViewer } from '../viewers/text/TextViewer';
import type { ViewerId } from './detect';
import type { ViewerProps } from './types';

type ViewerComponent = ComponentType<ViewerProps> | LazyExoticComponent<ComponentType<ViewerProps>>;
type ViewerModule = () => Promise<{ default: ComponentType<ViewerProps> }>;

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
};

const resolved = new Map<ViewerId, ViewerComponent>();
const fetched = new Map<ViewerId, Promise<{ default: ComponentType<ViewerProps> }>>();

/** A viewer's module, fetched once; the mark lets benches see when it became usable. */
function viewerModule(id: ViewerId, load: ViewerModule): Promise<{ default: ComponentType<ViewerProps> }> {
  let module = fetched.get(id);
  if (!module) {
    module = load().then((m) => {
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
  const component = entry?.component ?? (load ? lazy(() => viewerModule(id, load)) : undefined);
  if (component) resolved.set(id, component);
  return component;
}
