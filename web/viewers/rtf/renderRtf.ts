import { EMFJS, RTFJS, WMFJS } from 'rtf.js';
import { rewriteUtf8CodePage } from './utf8CodePage';

/** The library call: logging off in all three parts, empty settings, the top-level elements. */
export async function renderRtf(buffer: ArrayBuffer): Promise<HTMLElement[]> {
  RTFJS.loggingEnabled(false);
  WMFJS.loggingEnabled(false);
  EMFJS.loggingEnabled(false);
  // The library has no table for the UTF-8 code page; such a document is rewritten first.
  const source = rewriteUtf8CodePage(new Uint8Array(buffer));
  const doc = new RTFJS.Document(source.buffer as ArrayBuffer, {});
  return doc.render();
}
