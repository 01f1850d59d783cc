// The page preview a ZIP-packaged drawing carries (previews/pageN.png), for drawings whose
// bitmap fills the converter cannot draw.
// jszip is fetched with the first drawing that needs a preview, not with the page.
import type JSZip from 'jszip';

/** A page preview is a thumbnail; an entry inflating past this is not one, whatever it claims. */
export const MAX_PREVIEW_BYTES = 32 * 1024 * 1024;

// jszip's stream of one entry (present in the library, absent from its type declarations).
interface EntryStream {
  on(event: 'data', listener: (chunk: Uint8Array) => void): EntryStream;
  on(event: 'error', listener: (error: unknown) => void): EntryStream;
  on(event: 'end', listener: () => void): EntryStream;
  pause(): EntryStream;
  resume(): EntryStream;
}
type StreamingEntry = JSZip.JSZipObject & { internalStream(type: 'uint8array'): EntryStream };

/** The preview entry as a PNG blob, or null when it is missing, unreadable or too large. */
export async function readCdrPreview(file: Blob, previewName: string, maxBytes = MAX_PREVIEW_BYTES): Promise<Blob | null> {
  try {
    const { default: JSZip } = await import('jszip');
    const zip = await JSZip.loadAsync(await file.arrayBuffer());
    const entry = zip.file(previewName);
    if (!entry) return null;
    // Inflated piece by piece and counted, so a preview that inflates without end stops at the cap.
    const parts = await new Promise<Uint8Array[] | null>((resolve, reject) => {
      const chunks: Uint8Array[] = [];
      let total = 0;
      const stream = (entry as StreamingEntry).internalStream('uint8array');
      stream
        .on('data', (chunk) => {
          total += chunk.length;
          if (total > maxBytes) {
            stream.pause();
            resolve(null);
            return;
          }
          chunks.push(chunk.slice());
        })
        .on('error', reject)
        .on('end', () => resolve(chunks))
        .resume();
    });
    return parts ? new Blob(parts as BlobPart[], { type: 'image/png' }) : null;
  } catch {
    return null;
  }
}
