import { DxfViewer } from 'dxf-viewer';
import { Color, OrthographicCamera, Vector2, WebGLRenderer, type Scene } from 'three';
import type { Backdrop } from '../../shell/contexts';
import { EMPTY_FIT_BOX, viewFrustum, type CadView, type FitBox, type Point } from './cadCamera';
import type { SerializedDxfScene } from './dxfScene';
import { releaseRenderer } from '../common/webglRelease';

export type { CadFont } from './dxfScene';

export const CAD_BACKGROUND: Record<Backdrop, number> = { dark: 0x15161c, light: 0xffffff };

/** One built pass: three.js objects for a drawing, in coordinates relative to `origin`. */
export interface CadPass {
  scene: Scene;
  origin: Point;
  /** Drawing bounds in drawing units; the empty box for a drawing with nothing drawn. */
  fitBox: FitBox;
  /** Recolours for a background: colour 7 (and pure white or black) turns to stay visible on it. */
  setBackground(clear: number): void;
  dispose(): void;
}

type WorkerMessage = { seq: number; type: string; signature: string };

/**
 * Stands in for dxf-viewer's loading worker: answers its load request with a scene already
 * built here, so the viewer only turns batches into three.js objects. The drawing was
 * decoded, parsed and adjusted by this viewer, not fetched by the library.
 */
class BuiltSceneSource extends EventTarget {
  constructor(private readonly built: SerializedDxfScene) {
    super();
  }

  postMessage(message: WorkerMessage): void {
    const data = message.type === 'LOAD' ? { scene: this.built, dxf: undefined } : null;
    queueMicrotask(() =>
      this.dispatchEvent(new MessageEvent('message', { data: { seq: message.seq, type: message.type, signature: message.signature, data } })),
    );
  }

  terminate(): void {}
}

interface ViewerInternals {
  controls: { dispose(): void } | null;
  options: { renderer?: WebGLRenderer | null };
}

/**
 * Turns a built scene into three.js objects on `renderer` (whose canvas sits in `viewport`),
 * coloured for the background `clear`: colour 7 is white on a dark one and black on a light one.
 */
export async function showBuiltScene(
  built: SerializedDxfScene,
  renderer: WebGLRenderer,
  viewport: HTMLElement,
  clear: number = CAD_BACKGROUND.dark,
): Promise<CadPass> {
  const canvas = renderer.domElement;
  const keepStyle = canvas.style.cssText;
  const size = renderer.getSize(new Vector2());
  const viewer = new DxfViewer(viewport, {
    renderer,
    canvasWidth: Math.max(1, size.x),
    canvasHeight: Math.max(1, size.y),
    clearColor: new Color(clear),
    // Colour 7 follows the background, as in every CAD program.
    blackWhiteInversion: true,
    preserveDrawingBuffer: true,
  });
  // The library sizes the canvas by style; the viewport owns that.
  canvas.style.cssText = keepStyle;
  // The renderer is only read while constructing; the loader deep-copies the options, and a
  // renderer (cyclic, full of GPU handles) must not be among them.
  (viewer as unknown as ViewerInternals).options.renderer = null;
  try {
    await viewer.Load({ url: 'about:blank', workerFactory: () => new BuiltSceneSource(built) as unknown as Worker });
  } catch (error) {
    viewer.Destroy();
    throw error;
  }
  // Pointer input belongs to this viewer's own camera; drop the library's orbit controls.
  const internals = viewer as unknown as ViewerInternals;
  internals.controls?.dispose();
  internals.controls = null;

  const origin = built.origin ?? { x: 0, y: 0 };
  const b = built.bounds;
  const fitBox = b ? { x0: b.minX, y0: b.minY, x1: b.maxX, y1: b.maxY } : { ...EMPTY_FIT_BOX };
  let disposed = false;
  let background = clear;
  return {
    scene: viewer.GetScene(),
    origin,
    fitBox,
    setBackground(next) {
      if (disposed || next === background) return;
      background = next;
      // Recomputes the cached materials' colours; it draws once with the library's own
      // camera, which the caller's next draw replaces.
      viewer.SetClearColor(next);
    },
    dispose() {
      if (disposed) return;
      disposed = true;
      // Frees the pass's geometries and materials; the renderer stays ours.
      viewer.Destroy();
    },
  };
}

/** The renderer and the orthographic camera that draw the current pass. */
export class CadStage {
  readonly renderer: WebGLRenderer;
  private readonly camera = new OrthographicCamera(-1, 1, 1, -1, -1_000_000, 1_000_000);
  private pass: CadPass | null = null;
  private clear: number;

  constructor(viewport: HTMLElement, backdrop: Backdrop) {
    this.renderer = new WebGLRenderer({ antialias: true, alpha: false, preserveDrawingBuffer: true });
    this.renderer.setPixelRatio(window.devicePixelRatio || 1);
    this.clear = CAD_BACKGROUND[backdrop];
    this.renderer.setClearColor(this.clear, 1);
    this.camera.position.z = 5;
    const canvas = this.renderer.domElement;
    canvas.style.width = '100%';
    canvas.style.height = '100%';
    canvas.style.display = 'block';
    viewport.appendChild(canvas);
  }

  get current(): CadPass | null {
    return this.pass;
  }

  /** Shows `next` in place of the current pass, which is disposed. */
  show(next: CadPass): void {
    const previous = this.pass;
    this.pass = next;
    // The backdrop may have changed while the pass was built.
    next.setBackground(this.clear);
    previous?.dispose();
  }

  /** The background colour the current backdrop asks for. */
  get clearColour(): number {
    return this.clear;
  }

  setBackdrop(backdrop: Backdrop): void {
    this.clear = CAD_BACKGROUND[backdrop];
    this.renderer.setClearColor(this.clear, 1);
    this.pass?.setBackground(this.clear);
  }

  render(view: CadView, width: number, height: number): void {
    const w = Math.max(1, Math.floor(width));
    const h = Math.max(1, Math.floor(height));
    const f = viewFrustum(view, w, h, this.pass?.origin);
    Object.assign(this.camera, f);
    this.camera.updateProjectionMatrix();
    this.renderer.setSize(w, h, false);
    // The library may have set its own clear colour while building.
    this.renderer.setClearColor(this.clear, 1);
    if (this.pass) this.renderer.render(this.pass.scene, this.camera);
    else this.renderer.clear();
  }

  /** Whether something other than the background was drawn at the viewport point (px, py). */
  pointerHit(px: number, py: number, height: number): boolean {
    try {
      const gl = this.renderer.getContext();
      const ratio = this.renderer.getPixelRatio();
      const x = Math.floor(px * ratio);
      const y = Math.floor((height - py) * ratio) - 1;
      const pixel = new Uint8Array(4);
      gl.readPixels(Math.max(0, x), Math.max(0, y), 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
      const [r, g, b] = [(this.clear >> 16) & 255, (this.clear >> 8) & 255, this.clear & 255];
      const far = (a: number, c: number) => Math.abs(a - c) > 8;
      return far(pixel[0], r) || far(pixel[1], g) || far(pixel[2], b);
    } catch {
      return false;
    }
  }

  dispose(): void {
    this.pass?.dispose();
    this.pass = null;
    releaseRenderer(this.renderer);
    this.renderer.domElement.remove();
  }
}
