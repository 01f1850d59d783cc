import {
  AmbientLight,
  Box3,
  Color,
  DirectionalLight,
  PerspectiveCamera,
  Scene,
  Sphere,
  WebGLRenderer,
  type BufferGeometry,
  type Material,
  type Object3D,
  type Texture,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import type { Backdrop } from '../../shell/contexts';
import { releaseRenderer } from '../common/webglRelease';

export { containedUrl, STL_COLOUR, utf16Encoding } from './modelRules';

export const MODEL_BACKGROUND: Record<Backdrop, number> = { dark: 0x1f2937, light: 0xffffff };
export const FRAMING_FACTOR = 1.2;

export interface Framing {
  position: [number, number, number];
  target: [number, number, number];
}

/** Camera placement for a bounding box: from the (+x, +y, +z) diagonal at 1.2 × the largest side. */
export function framingFor(min: readonly number[], max: readonly number[]): Framing | null {
  const sides = [0, 1, 2].map((i) => max[i] - min[i]);
  if (sides.some((s) => !Number.isFinite(s))) return null;
  const largest = Math.max(...sides);
  if (!(largest > 0)) return null;
  const centre = [0, 1, 2].map((i) => (min[i] + max[i]) / 2) as [number, number, number];
  const d = FRAMING_FACTOR * largest;
  return { position: [centre[0] + d, centre[1] + d, centre[2] + d], target: centre };
}

function isTexture(value: unknown): value is Texture {
  return typeof value === 'object' && value !== null && (value as { isTexture?: boolean }).isTexture === true;
}

/** Releases every geometry, every texture held by a material, and every material under `root`. */
export function disposeScene(root: Object3D): void {
  root.traverse((object) => {
    const holder = object as Object3D & { geometry?: BufferGeometry; material?: Material | Material[] };
    holder.geometry?.dispose();
    const materials = holder.material === undefined ? [] : Array.isArray(holder.material) ? holder.material : [holder.material];
    for (const material of materials) {
      for (const value of Object.values(material)) {
        if (isTexture(value)) value.dispose();
      }
      material.dispose();
    }
  });
}

/** Clip planes before a model is shown, and for one without extent. */
export const DEFAULT_CLIP = { near: 0.1, far: 100000 };

/**
 * Near and far planes for a camera `distance` from the centre of a model whose bounding
 * sphere has `radius`: the whole sphere lies between them from any side, with room to spare,
 * and their ratio stays small enough for the depth buffer however close the camera comes.
 */
export function clipPlanesFor(distance: number, radius: number): { near: number; far: number } {
  if (!(radius > 0) || !Number.isFinite(radius) || !Number.isFinite(distance)) return DEFAULT_CLIP;
  return { near: Math.max((distance - radius) / 2, radius / 1000), far: (Math.max(distance, 0) + radius) * 2 };
}

export interface ModelStage {
  /**
   * Adds `model` to the scene, frames it and fits the clip planes to it; false when the stage
   * was disposed meanwhile (the model is then disposed). "empty" when it has nothing to draw.
   */
  show(model: Object3D): 'shown' | 'empty' | false;
  /** Frames the model again; absent effect when the model has no extent. */
  fit(): void;
  readonly framed: boolean;
  setBackdrop(backdrop: Backdrop): void;
  dispose(): void;
}

/** Renderer, camera, controls, lights and render loop for one model inside `container`. */
export function createModelStage(container: HTMLElement, backdrop: Backdrop): ModelStage {
  const width = () => container.clientWidth;
  const height = () => Math.max(container.clientHeight, 1);
  const renderer = new WebGLRenderer({ antialias: true });
  renderer.setPixelRatio(window.devicePixelRatio || 1);
  renderer.setSize(width(), height(), false);
  renderer.domElement.style.width = '100%';
  renderer.domElement.style.height = '100%';
  renderer.domElement.style.display = 'block';
  container.appendChild(renderer.domElement);

  const scene = new Scene();
  scene.background = new Color(MODEL_BACKGROUND[backdrop]);
  const camera = new PerspectiveCamera(45, width() / height(), DEFAULT_CLIP.near, DEFAULT_CLIP.far);
  camera.position.set(50, 50, 50);
  const controls = new OrbitControls(camera, renderer.domElement);
  controls.enableDamping = true;
  scene.add(new AmbientLight(0xffffff, 0.6));
  const sun = new DirectionalLight(0xffffff, 1);
  sun.position.set(100, 200, 100);
  scene.add(sun);

  let disposed = false;
  let framing: Framing | null = null;
  // The model's bounding sphere, once there is one: the clip planes follow the camera's distance to it.
  let bounds: Sphere | null = null;
  let resizeFrame = 0;
  const observer = new ResizeObserver(() => {
    cancelAnimationFrame(resizeFrame);
    resizeFrame = requestAnimationFrame(() => {
      renderer.setSize(width(), height(), false);
      camera.aspect = width() / height();
      camera.updateProjectionMatrix();
    });
  });
  observer.observe(container);

  const fitClipPlanes = () => {
    if (!bounds) return;
    const { near, far } = clipPlanesFor(camera.position.distanceTo(bounds.center), bounds.radius);
    if (near === camera.near && far === camera.far) return;
    camera.near = near;
    camera.far = far;
    camera.updateProjectionMatrix();
  };

  let loopFrame = 0;
  const tick = () => {
    loopFrame = requestAnimationFrame(tick);
    controls.update();
    fitClipPlanes();
    renderer.render(scene, camera);
  };
  loopFrame = requestAnimationFrame(tick);

  const fit = () => {
    if (!framing) return;
    camera.position.set(...framing.position);
    controls.target.set(...framing.target);
    controls.update();
    fitClipPlanes();
  };

  return {
    show(model) {
      if (disposed) {
        disposeScene(model);
        return false;
      }
      scene.add(model);
      const box = new Box3().setFromObject(model);
      if (box.isEmpty() || ![...box.min.toArray(), ...box.max.toArray()].every(Number.isFinite)) return 'empty';
      bounds = box.getBoundingSphere(new Sphere());
      framing = framingFor(box.min.toArray(), box.max.toArray());
      fit();
      return 'shown';
    },
    fit,
    get framed() {
      return framing !== null;
    },
    setBackdrop(next) {
      scene.background = new Color(MODEL_BACKGROUND[next]);
    },
    dispose() {
      if (disposed) return;
      disposed = true;
      cancelAnimationFrame(loopFrame);
      cancelAnimationFrame(resizeFrame);
      observer.disconnect();
      controls.dispose();
      disposeScene(scene);
      releaseRenderer(renderer);
      container.replaceChildren();
    },
  };
}
