// three's image loader (behind every loader's textures here) makes an <img> through
// `document`, which a worker does not have. This stands in for it there: the picture is
// fetched (only what the file carries reaches here, see `containedUrl`) and its bytes cross to
// the page with the model, which decodes them.
import type { EncodedImage } from './sceneData';

export class WorkerImage extends EventTarget implements EncodedImage {
  blob: Blob | null = null;
  complete = false;
  crossOrigin: string | null = null;
  private address = '';

  get src(): string {
    return this.address;
  }

  set src(url: string) {
    this.address = url;
    void this.decode(url);
  }

  private async decode(url: string): Promise<void> {
    try {
      const blob = await (await fetch(url)).blob();
      // The placeholder for a picture outside the file is empty.
      if (blob.size === 0) throw new Error('no picture');
      this.blob = blob;
      this.complete = true;
      this.dispatchEvent(new Event('load'));
    } catch {
      this.dispatchEvent(new Event('error'));
    }
  }
}

/**
 * Gives a worker the one `document` call the image loader makes, and hides the bitmap decoder
 * so that the glTF loader takes the image loader too (it prefers bitmaps where they exist):
 * every picture then crosses as its bytes, decoded once, on the page, as the engine expects.
 */
export function installWorkerImages(): void {
  const scope = globalThis as { document?: unknown; createImageBitmap?: unknown };
  if (scope.document === undefined) scope.document = { createElementNS: () => new WorkerImage() };
  scope.createImageBitmap = undefined;
}
