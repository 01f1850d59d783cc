import { EMFJS, RTFJS, WMFJS } from 'rtf.js';

/** The library call: logging off in all three parts, empty settings, the top-level elements. */
export async function renderRtf(buffer: ArrayBuffer): Promise<HTMLElement[]> {
  RTFJS.loggingEnabled(false);
  WMFJS.loggingEnabled(false);
  EMFJS.loggingEnabled(false);
  const doc = new RTFJS.Document(buffer, {});
  return doc.render();
}
