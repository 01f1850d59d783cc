// The pdf.js worker script, emitted as one of our own assets. Importing it as a
// URL keeps the library itself out of whichever chunk imports this module.
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';

/** Location of the PDF worker module, resolved against the importing module. */
export const pdfWorkerUrl: string = workerUrl;
