import {
  AmbientLight,
  Box3,
  Color,
  DirectionalLight,
  LoadingManager,
  Mesh,
  MeshStandardMaterial,
  PerspectiveCamera,
  Scene,
  WebGLRenderer,
  type BufferGeometry,
  type Material,
  type Object3D,
  type Texture,
} from 'three';
import { OrbitControls } from 'three/examples/jsm/controls/OrbitControls.js';
import { FBXLoader } from 'three/examples/jsm/loaders/FBXLoader.js';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { OBJLoader } from 'three/examples/jsm/loaders/OBJLoader.js';
import { STLLoader } from 'three/examples/jsm/loaders/STLLoader.js';
import type { Backdrop } from '../../shell/contexts';
import { releaseRenderer } from '../common/webglRelease';

export const MODEL_BACKGROUND: Record<Backdrop, number> = { dark: 0x1f2937, light: 0xffffff };
export const STL_COLOUR = 0x9db0c0;
export const FRAMING_FACTOR = 1.2;

export type ModelLoaderKind = 'gltf' | 'fbx' | 'stl' | 'obj';

/** The loader for a file name: by extension, and the OBJ loader for anything unknown. */
export function loaderKindForName(name: string): ModelLoaderKind {
  const dot = name.lastIndexOf('.');
  const ext = (dot >= 0 ? name.slice(dot + 1) : name).toLowerCase();
  if (ext === 'gltf' || ext === 'glb') return 'gltf';
  if (ext === 'fbx' || ext === 'stl') return ext;
  return 'obj';
}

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

// Placeholder for anything outside the file: decodes to nothing, reaches no server.
const UNREACHABLE = 'data:,';

// An object URL made in this page ends in a fresh UUID; a name in the file resolved against
// the model's own blob: address ("blob:…/texture.png") does not.
const OBJECT_URL = /^blob:[^#?]*\/[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/**
 * Only what the file carries in itself may be loaded: the file's own object URL, data: URIs
 * inside it and the blob URLs the loaders make from embedded bytes. Every other reference
 * (a web address, a sibling file) becomes an empty resource, so textures are left out and
 * missing buffers make the load fail.
 */
export function containedUrl(url: string): string {
  return OBJECT_URL.test(url) || url.startsWith('data:') ? url : UNREACHABLE;
}

function isTexture(value: unknown): value is Texture {
  return typeof value === 'object' && value !== null && (value as { isTexture?: boolean }).isTexture === true;
}

/** The text encoding a byte-order mark announces, when it is one of UTF-16's. */
export function utf16Encoding(head: Uint8Array): 'utf-16le' | 'utf-16be' | null {
  if (head[0] === 0xff && head[1] === 0xfe) return 'utf-16le';
  if (head[0] === 0xfe && head[1] === 0xff) return 'utf-16be';
  return null;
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

export interface ModelStage {
  /** Loads the model at `url` into the scene and frames it; false when the stage was disposed meanwhile. */
  load(url: string, kind: ModelLoaderKind): Promise<boolean>;
  /** Shows an OBJ model given as text (one the loader could not read from its bytes). */
  loadObjText(text: string): boolean;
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
  const camera = new PerspectiveCamera(45, width() / height(), 0.1, 100000);
  camera.position.set(50, 50, 50);
  const controls = new OrbitControls(camera, renderer.domElement);
  controls.enableDamping = true;
  scene.add(new AmbientLight(0xffffff, 0.6));
  const sun = new DirectionalLight(0xffffff, 1);
  sun.position.set(100, 200, 100);
  scene.add(sun);

  let disposed = false;
  let framing: Framing | null = null;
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

  let loopFrame = 0;
  const tick = () => {
    loopFrame = requestAnimationFrame(tick);
    controls.update();
    renderer.render(scene, camera);
  };
  loopFrame = requestAnimationFrame(tick);

  const fit = () => {
    if (!framing) return;
    camera.position.set(...framing.position);
    controls.target.set(...framing.target);
    controls.update();
  };

  const manager = new LoadingManager();
  manager.setURLModifier(containedUrl);

  async function loadObject(url: string, kind: ModelLoaderKind): Promise<Object3D | undefined> {
    switch (kind) {
      case 'gltf':
        return (await new GLTFLoader(manager).loadAsync(url))?.scene;
      case 'fbx':
        return new FBXLoader(manager).loadAsync(url);
      case 'stl': {
        const geometry = await new STLLoader(manager).loadAsync(url);
        return new Mesh(geometry, new MeshStandardMaterial({ color: STL_COLOUR, flatShading: true }));
      }
      case 'obj':
        return new OBJLoader(manager).loadAsync(url);
    }
  }

  const show = (model: Object3D | undefined): boolean => {
    if (!model) throw new Error('the loader gave no model');
    if (disposed) {
      disposeScene(model);
      return false;
    }
    scene.add(model);
    const box = new Box3().setFromObject(model);
    framing = box.isEmpty() ? null : framingFor(box.min.toArray(), box.max.toArray());
    fit();
    return true;
  };

  return {
    async load(url, kind) {
      return show(await loadObject(url, kind));
    },
    loadObjText(text) {
      return show(new OBJLoader(manager).parse(text));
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
