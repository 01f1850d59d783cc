// The real pdf.js behind the session's small library interface.
import { GlobalWorkerOptions, TouchManager, getDocument } from 'pdfjs-dist';
import type { PdfLibrary } from './pdfSession';
import { pdfWorkerUrl } from './workerUrl';

// Once, when this chunk first loads: the worker comes from our own assets.
GlobalWorkerOptions.workerSrc = pdfWorkerUrl;

export const pdfjsLibrary: PdfLibrary = {
  openDocument: (data) => getDocument({ data }),
  createPinchWatcher: (container, signal, onPinching) =>
    // The published typings declare the callbacks as null only.
    new TouchManager({ container, signal, onPinching: onPinching as unknown as null }),
  async loadPageViewer() {
    // A second on-demand step: a file that fails to open never loads the page-viewer.
    // It reads the core library from the global the core module sets when evaluated.
    const { EventBus, PDFViewer, ScrollMode } = await import('pdfjs-dist/web/pdf_viewer.mjs');
    return {
      createViewer({ container, viewer }) {
        const eventBus = new EventBus();
        const pageViewer = new PDFViewer({ container, eventBus, viewer });
        // Until a scale is set the page-viewer draws at 1 but zooms from 0, so the
        // first wheel step or pinch would drop to its 0.1 floor. Make the 1 explicit.
        // It fires once: the viewer is given one document.
        eventBus.on('pagesinit', () => {
          pageViewer.currentScale = 1;
        });
        return pageViewer;
      },
      verticalScrollMode: ScrollMode.VERTICAL,
    };
  },
};
