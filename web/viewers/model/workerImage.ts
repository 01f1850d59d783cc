// three's image loader (used by the FBX loader, and by the glTF loader in WebKit) makes an
// <img> through `document`, which a worker does not have. This stands in for it there: the
// picture is fetched (only what the file carries reaches here, see `containedUrl`) and decoded
// to a bitmap, which crosses to the page with the model.
import type { BitmapHolder } from './sceneData';

export class WorkerImage extends EventTarget implements BitmapHolder {
  bitmap: ImageBitmap | null = null;
  width = 0;
  height = 0;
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
      this.bitmap = await createImageBitmap(blob, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
      this.width = this.bitmap.width;
      this.height = this.bitmap.height;
      this.complete = true;
      this.dispatchEvent(new Event('load'));
    } catch {
      this.dispatchEvent(new Event('error'));
    }
  }
}

/** Gives a worker the one `document` call the image loader makes. */
export function installWorkerImages(): void {
  const scope = globalThis as { document?: unknown };
  if (scope.document !== undefined) return;
  scope.document = { createElementNS: () => new WorkerImage() };
}
