// Illustrator files that are PDF inside, drawn by the PDF viewer's pdf.js (same
// library chunk, same worker asset). Each page becomes a PNG at a bounded scale.
import type { PDFDocumentLoadingTask, PDFDocumentProxy } from 'pdfjs-dist';
import { pdfjsLibrary } from '../pdf/pdfjsLibrary';
import { canvasToPng } from './canvasPng';
import { aiRasterScale } from './illustratorMath';

export type IllustratorDocument = PDFDocumentProxy;

export interface RenderedPage {
  png: Blob;
  width: number;
  height: number;
}

/** Opens the bytes with pdf.js. The caller owns the document and destroys it. */
export function openIllustrator(bytes: Uint8Array): { task: PDFDocumentLoadingTask } {
  // The session interface types the task narrowly; underneath it is pdf.js's own.
  return { task: pdfjsLibrary.openDocument(bytes) as unknown as PDFDocumentLoadingTask };
}

/** A page's raster size: its size at 1 pt = 1 px times the bounded scale, rounded up. */
export async function pageRasterSize(doc: PDFDocumentProxy, pageNumber: number): Promise<{ width: number; height: number }> {
  const page = await doc.getPage(pageNumber);
  const base = page.getViewport({ scale: 1 });
  const scale = aiRasterScale(base.width, base.height);
  return { width: Math.ceil(base.width * scale), height: Math.ceil(base.height * scale) };
}

export async function renderIllustratorPage(doc: PDFDocumentProxy, pageNumber: number): Promise<RenderedPage> {
  const page = await doc.getPage(pageNumber);
  const base = page.getViewport({ scale: 1 });
  const viewport = page.getViewport({ scale: aiRasterScale(base.width, base.height) });
  const canvas = document.createElement('canvas');
  canvas.width = Math.ceil(viewport.width);
  canvas.height = Math.ceil(viewport.height);
  try {
    const canvasContext = canvas.getContext('2d');
    if (!canvasContext) throw new Error('no 2d context');
    await page.render({ canvasContext, viewport }).promise;
    const png = await canvasToPng(canvas);
    return { png, width: canvas.width, height: canvas.height };
  } finally {
    canvas.width = 0;
    canvas.height = 0;
    page.cleanup();
  }
}
