// The real pdf.js behind the session's small library interface.
import { GlobalWorkerOptions, TouchManager, getDocument, type PDFDocumentProxy } from 'pdfjs-dist';
import { pdfFontResources } from './pdfAssets';
import type { PasswordCallback, PdfLibrary, PdfPageViewer } from './pdfSession';
import { pdfWorkerUrl } from './workerUrl';

// Once, when this chunk first loads: the worker comes from our own assets.
GlobalWorkerOptions.workerSrc = pdfWorkerUrl;

/** rel of every external link: the opened page gets no handle on ours and no referrer. */
export const EXTERNAL_LINK_REL = 'noopener noreferrer';

export const pdfjsLibrary: PdfLibrary = {
  openDocument(data) {
    const task = getDocument({ data, ...pdfFontResources() });
    return {
      promise: task.promise,
      destroy: () => task.destroy(),
      set onPassword(callback: PasswordCallback | null) {
        // Set once, before the worker can ask; never cleared.
        if (callback) task.onPassword = callback;
      },
    };
  },
  createPinchWatcher: (container, signal, onPinching) =>
    // The published typings declare the callbacks as null only.
    new TouchManager({ container, signal, onPinching: onPinching as unknown as null }),
  async loadPageViewer() {
    // A second on-demand step: a file that fails to open never loads the page-viewer.
    // It reads the core library from the global the core module sets when evaluated.
    const { EventBus, LinkTarget, PDFLinkService, PDFViewer, ScrollMode } = await import('pdfjs-dist/web/pdf_viewer.mjs');
    return {
      createViewer({ container, viewer }) {
        const eventBus = new EventBus();
        // Without a link service a URI link replaces the whole page; with it external
        // links open in a new context and in-document links scroll the column.
        const linkService = new PDFLinkService({
          eventBus,
          externalLinkTarget: LinkTarget.BLANK,
          externalLinkRel: EXTERNAL_LINK_REL,
        });
        const pageViewer = new PDFViewer({ container, eventBus, viewer, linkService });
        linkService.setViewer(pageViewer);
        // Until a scale is set the page-viewer draws at 1 but zooms from 0, so the
        // first wheel step or pinch would drop to its 0.1 floor. Make the 1 explicit.
        // It fires once: the viewer is given one document.
        eventBus.on('pagesinit', () => {
          pageViewer.currentScale = 1;
        });
        const adapter: PdfPageViewer = {
          get scrollMode() {
            return pageViewer.scrollMode;
          },
          set scrollMode(mode: number) {
            pageViewer.scrollMode = mode;
          },
          get currentScaleValue() {
            return pageViewer.currentScaleValue;
          },
          set currentScaleValue(value: string) {
            pageViewer.currentScaleValue = value;
          },
          setDocument(doc) {
            const proxy = doc as PDFDocumentProxy | null;
            linkService.setDocument(proxy);
            // null detaches: the published typings only admit a document.
            pageViewer.setDocument(proxy as PDFDocumentProxy);
          },
          update: () => pageViewer.update(),
          updateScale: (options) => pageViewer.updateScale(options),
          cleanup: () => pageViewer.cleanup(),
        };
        return adapter;
      },
      verticalScrollMode: ScrollMode.VERTICAL,
    };
  },
};
