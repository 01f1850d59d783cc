// JBIG2 pictures (the QR codes of e-invoices) have no decoder in the web view.
// pdf.js has one: the picture's segments go into a one-page PDF as an image
// with the JBIG2 filter, pdf.js draws that page in its worker, and the canvas
// becomes a PNG. Only the sequential file organisation is taken.

const FILE_ID = [0x97, 0x4a, 0x42, 0x32, 0x0d, 0x0a, 0x1a, 0x0a];
const PAGE_INFORMATION = 48;
/** Largest picture drawn: an invoice's code is a few hundred pixels a side. */
const MAX_SIDE = 4096;

export function isJbig2(bytes: Uint8Array): boolean {
  return FILE_ID.every((b, i) => bytes[i] === b);
}

export interface Jbig2Stream {
  /** The segments without the file header: what a PDF's JBIG2 filter reads. */
  embedded: Uint8Array;
  width: number;
  height: number;
}

/** The embedded stream and page size of a JBIG2 file, or null when it is not one we can take. */
export function jbig2Stream(bytes: Uint8Array): Jbig2Stream | null {
  if (bytes.length < 13 || !isJbig2(bytes)) return null;
  const flags = bytes[8];
  if ((flags & 1) === 0) return null; // random-access organisation: headers apart from data
  const start = 9 + (flags & 2 ? 0 : 4);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let p = start;
  // Walks segment headers to the first page information segment.
  for (let guard = 0; guard < 64 && p + 11 <= bytes.length; guard++) {
    const number = view.getUint32(p);
    const segFlags = bytes[p + 4];
    const type = segFlags & 0x3f;
    let q = p + 5;
    let referred = bytes[q] >> 5;
    if (referred === 7) {
      if (q + 4 > bytes.length) return null;
      referred = view.getUint32(q) & 0x1fffffff;
      q += 4 + Math.ceil((referred + 1) / 8);
    } else {
      q += 1;
    }
    q += referred * (number <= 256 ? 1 : number <= 65536 ? 2 : 4);
    q += segFlags & 0x40 ? 4 : 1;
    if (q + 4 > bytes.length) return null;
    const length = view.getUint32(q);
    q += 4;
    if (type === PAGE_INFORMATION) {
      if (q + 8 > bytes.length) return null;
      const width = view.getUint32(q);
      const height = view.getUint32(q + 4);
      if (width === 0 || height === 0 || width > MAX_SIDE || height > MAX_SIDE) return null;
      return { embedded: bytes.subarray(start), width, height };
    }
    if (length === 0xffffffff || q + length > bytes.length) return null;
    p = q + length;
  }
  return null;
}

/** A one-page PDF, the page exactly the picture, drawing it through the JBIG2 filter. */
export function jbig2Pdf({ embedded, width, height }: Jbig2Stream): Uint8Array {
  const enc = new TextEncoder();
  const parts: Uint8Array[] = [];
  const offsets: number[] = [];
  let at = 0;
  const push = (chunk: Uint8Array | string) => {
    const bytes = typeof chunk === 'string' ? enc.encode(chunk) : chunk;
    parts.push(bytes);
    at += bytes.length;
  };
  const content = `q ${width} 0 0 ${height} 0 0 cm /Im0 Do Q`;
  push('%PDF-1.5\n');
  const objects: Array<Array<Uint8Array | string>> = [
    ['<< /Type /Catalog /Pages 2 0 R >>'],
    ['<< /Type /Pages /Kids [3 0 R] /Count 1 >>'],
    [`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${width} ${height}] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>`],
    [`<< /Length ${content.length} >>\nstream\n${content}\nendstream`],
    [
      `<< /Type /XObject /Subtype /Image /Width ${width} /Height ${height} /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode /Length ${embedded.length} >>\nstream\n`,
      embedded,
      '\nendstream',
    ],
  ];
  objects.forEach((body, i) => {
    offsets.push(at);
    push(`${i + 1} 0 obj\n`);
    for (const piece of body) push(piece);
    push('\nendobj\n');
  });
  const xref = at;
  push(`xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`);
  for (const o of offsets) push(`${String(o).padStart(10, '0')} 00000 n \n`);
  push(`trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  const out = new Uint8Array(at);
  let o = 0;
  for (const part of parts) {
    out.set(part, o);
    o += part.length;
  }
  return out;
}

/** The picture as a PNG, drawn by pdf.js; null when it cannot be drawn here. */
export async function jbig2Png(bytes: Uint8Array, workerUrl: string): Promise<Blob | null> {
  const stream = jbig2Stream(bytes);
  if (!stream || typeof document === 'undefined') return null;
  const { GlobalWorkerOptions, getDocument } = await import('pdfjs-dist');
  if (!GlobalWorkerOptions.workerSrc) GlobalWorkerOptions.workerSrc = workerUrl;
  const task = getDocument({ data: jbig2Pdf(stream) });
  try {
    const doc = await task.promise;
    const page = await doc.getPage(1);
    const viewport = page.getViewport({ scale: 1 });
    const canvas = document.createElement('canvas');
    canvas.width = stream.width;
    canvas.height = stream.height;
    const context = canvas.getContext('2d');
    if (!context) return null;
    await page.render({ canvasContext: context, viewport }).promise;
    const png = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
    canvas.width = canvas.height = 0;
    return png;
  } finally {
    await task.destroy();
  }
}
