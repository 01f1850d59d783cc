// Each picture library alone, doing what the viewer asks of it, and the result
// shown the same way (a PNG or JPEG in an image element, or pixels on a canvas).
import { readPsd } from 'ag-psd';
import heic2any from 'heic2any';
import { GlobalWorkerOptions, getDocument } from 'pdfjs-dist';
import workerSrc from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import * as UTIF from 'utif2';
// The reader the viewer uses for the colour modes ag-psd refuses (CMYK, Lab, …).
import { needsOwnCompositeReader, readOwnComposite } from '../web/viewers/image/psdComposite';

GlobalWorkerOptions.workerSrc = workerSrc;
const input = document.getElementById('f');
const out = document.getElementById('out');

const png = (canvas) => new Promise((r) => canvas.toBlob(r, 'image/png'));
function showBlob(blob) {
  const img = new Image();
  img.src = URL.createObjectURL(blob);
  return img.decode().then(() => img);
}

async function aiPage(data) {
  const doc = await getDocument({ data }).promise;
  const page = await doc.getPage(1);
  const base = page.getViewport({ scale: 1 });
  const viewport = page.getViewport({ scale: Math.min(4, 4096 / Math.max(base.width, base.height)) });
  const canvas = document.createElement('canvas');
  canvas.width = Math.ceil(viewport.width);
  canvas.height = Math.ceil(viewport.height);
  await page.render({ canvasContext: canvas.getContext('2d'), viewport }).promise;
  const img = await showBlob(await png(canvas));
  await doc.destroy();
  return img;
}

function tiffFirstFrame(buffer) {
  const ifds = UTIF.decode(buffer);
  UTIF.decodeImage(buffer, ifds[0]);
  const rgba = UTIF.toRGBA8(ifds[0]);
  const canvas = document.createElement('canvas');
  canvas.width = ifds[0].width;
  canvas.height = ifds[0].height;
  canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), canvas.width, canvas.height), 0, 0);
  return canvas;
}

input.addEventListener('change', async () => {
  const file = input.files[0];
  const ext = file.name.split('.').pop().toLowerCase();
  let shown;
  if (ext === 'psd') {
    const buffer = await file.arrayBuffer();
    const bytes = new Uint8Array(buffer);
    let canvas;
    if (needsOwnCompositeReader(bytes)) {
      const frame = readOwnComposite(bytes);
      canvas = document.createElement('canvas');
      canvas.width = frame.width;
      canvas.height = frame.height;
      canvas.getContext('2d').putImageData(new ImageData(frame.rgba, frame.width, frame.height), 0, 0);
    } else {
      canvas = readPsd(buffer, { skipLayerImageData: true, skipLinkedFilesData: true, skipThumbnail: true }).canvas;
    }
    shown = await showBlob(await png(canvas));
  } else if (ext === 'tif' || ext === 'tiff') {
    shown = tiffFirstFrame(await file.arrayBuffer());
  } else if (ext === 'heic' || ext === 'heif') {
    const result = await heic2any({ blob: file, toType: 'image/jpeg' });
    shown = await showBlob(Array.isArray(result) ? result[0] : result);
  } else if (ext === 'ai') {
    shown = await aiPage(new Uint8Array(await file.arrayBuffer()));
  }
  out.replaceChildren(shown);
  out.setAttribute('data-done', '');
});
