// What the multi-frame viewer asks of whoever feeds it (TIFF pages, Illustrator
// artboards, comic book pages). It knows nothing about formats.

/** A frame's layout size in CSS pixels; 0 means not known (a placeholder is used). */
export interface FrameSize {
  width: number;
  height: number;
}

/** Decoded pixels: 8-bit RGBA, row-major, top row first. */
export interface RgbaFrame {
  kind: 'rgba';
  width: number;
  height: number;
  rgba: Uint8Array | Uint8ClampedArray;
}

/** A picture the viewer shows through an image element; it takes ownership of the URL. */
export interface UrlFrame {
  kind: 'url';
  width: number;
  height: number;
  url: string;
}

export type FrameResult = RgbaFrame | UrlFrame;

export interface FrameSource {
  /** Number of frames. */
  readonly count: number;
  /** Layout size before decoding; asked once per frame per source. */
  getFrameSize(index: number): FrameSize;
  /**
   * Produces one frame. The signal fires when the source is replaced or the
   * viewer goes; a returned URL then is revoked by the viewer. A failure rejects.
   */
  renderFrame(index: number, signal: AbortSignal): Promise<FrameResult>;
  /** Frames are transparent drawings: each is shown on white paper, whatever the backdrop. */
  readonly paper?: boolean;
}

/** Layout of a frame without a declared size: an A-series page at 1000 px wide. */
export const PLACEHOLDER_FRAME_WIDTH = 1000;
export const PLACEHOLDER_FRAME_HEIGHT = 1414;

/** The box a frame is laid out in before (and after) it is decoded. */
export function frameBoxSize(size: FrameSize): FrameSize {
  return {
    width: size.width > 0 && Number.isFinite(size.width) ? size.width : PLACEHOLDER_FRAME_WIDTH,
    height: size.height > 0 && Number.isFinite(size.height) ? size.height : PLACEHOLDER_FRAME_HEIGHT,
  };
}

/**
 * Frames to release after frame `decoded` came in: every decoded frame that is
 * neither a direct neighbour of it nor near the view.
 */
export function framesToEvict(decoded: number, held: Iterable<number>, near: ReadonlySet<number>): number[] {
  const out: number[] = [];
  for (const j of held) {
    if (Math.abs(j - decoded) <= 1 || near.has(j)) continue;
    out.push(j);
  }
  return out;
}

/** Sizes `canvas` to the frame and draws its pixels. */
export function drawRgba(canvas: HTMLCanvasElement, frame: RgbaFrame): void {
  const { width, height, rgba } = frame;
  if (!(width > 0 && height > 0) || rgba.length !== width * height * 4) {
    throw new Error(`frame pixels do not match ${width}×${height}`);
  }
  const buffer = rgba.buffer;
  const pixels =
    buffer instanceof ArrayBuffer ? new Uint8ClampedArray(buffer, rgba.byteOffset, rgba.length) : Uint8ClampedArray.from(rgba);
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('no 2d context');
  ctx.putImageData(new ImageData(pixels, width, height), 0, 0);
}
