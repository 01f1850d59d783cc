// Photoshop files through ag-psd: only the flattened composite is read.
import { readPsd } from 'ag-psd';

/** The composite as a canvas; layer pixels, linked files and the thumbnail are skipped. */
export function readPsdComposite(buffer: ArrayBuffer): HTMLCanvasElement {
  const psd = readPsd(buffer, { skipLayerImageData: true, skipLinkedFilesData: true, skipThumbnail: true });
  if (!psd.canvas) throw new Error('PSD without a composite image');
  return psd.canvas;
}
