// The page preview a ZIP-packaged drawing carries (previews/pageN.png), for drawings whose
// bitmap fills the converter cannot draw.
import JSZip from 'jszip';

/** The preview entry as a PNG blob, or null when it is missing or unreadable. */
export async function readCdrPreview(file: Blob, previewName: string): Promise<Blob | null> {
  try {
    const zip = await JSZip.loadAsync(await file.arrayBuffer());
    const entry = zip.file(previewName);
    if (!entry) return null;
    const bytes = await entry.async('uint8array');
    return new Blob([bytes.slice()], { type: 'image/png' });
  } catch {
    return null;
  }
}
