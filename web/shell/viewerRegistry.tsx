import { lazy, type ComponentType, type LazyExoticComponent } from 'react';
import { TextViewer } from '../viewers/text/TextViewer';
import type { ViewerId } from './detect';
import type { ViewerProps } from './types';

type ViewerComponent = ComponentType<ViewerProps> | LazyExoticComponent<ComponentType<ViewerProps>>;

// The text and image viewers live in the entry module; every other viewer is
// its own module, fetched the first time a file needs it.
const viewers: Partial<Record<ViewerId, ViewerComponent>> = {
  TextViewer,
  // On-demand viewers, one line each:
  XlsxViewer: lazy(() => import('../viewers/sheets/XlsxViewer')),
  XlsViewer: lazy(() => import('../viewers/sheets/XlsViewer')),
  PdfViewer: lazy(() => import('../viewers/pdf/PdfViewer')),
  EmlViewer: lazy(() => import('../viewers/eml/EmlViewer')),
  RtfViewer: lazy(() => import('../viewers/rtf/RtfViewer')),
  DocxViewer: lazy(() => import('../viewers/docx/DocxViewer')),
  PptxViewer: lazy(() => import('../viewers/slides/PptxViewer')),
  EpubViewer: lazy(() => import('../viewers/epub/EpubViewer')),
  DocViewer: lazy(() => import('../viewers/doc/DocViewer')),
};

export function registerLazyViewer(id: ViewerId, load: () => Promise<{ default: ComponentType<ViewerProps> }>): void {
  viewers[id] = lazy(load);
}

export function viewerComponent(id: ViewerId): ViewerComponent | undefined {
  return viewers[id];
}
