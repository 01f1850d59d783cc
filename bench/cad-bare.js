// The libraries alone on the same files: dxf-viewer loading a drawing with its own worker and
// the CJK font (one pass: geometry and text together), and three.js's loader with one render.
import { DxfViewer } from 'dxf-viewer';
import { AmbientLight, Box3, Color, DirectionalLight, Mesh, MeshStandardMaterial, PerspectiveCamera, Scene, WebGLRenderer } from 'three';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { STLLoader } from 'three/examples/jsm/loaders/STLLoader.js';

const input = document.getElementById('f');
const out = document.getElementById('out');

async function drawing(file) {
  const url = URL.createObjectURL(file);
  const viewer = new DxfViewer(out, { clearColor: new Color(0x15161c), autoResize: true, preserveDrawingBuffer: true });
  await viewer.Load({
    url,
    // Absolute: the library fetches fonts in its worker, where relative addresses mean something else.
    fonts: [new URL('./velarix-sans-sc-gbk.otf', document.baseURI).href],
    workerFactory: () => new Worker(new URL('./cad-bare.worker.js', import.meta.url), { type: 'module' }),
  });
  URL.revokeObjectURL(url);
}

async function model(file) {
  const url = URL.createObjectURL(file);
  const renderer = new WebGLRenderer({ antialias: true });
  renderer.setSize(out.clientWidth, out.clientHeight);
  out.appendChild(renderer.domElement);
  const scene = new Scene();
  scene.background = new Color(0x1f2937);
  scene.add(new AmbientLight(0xffffff, 0.6));
  const sun = new DirectionalLight(0xffffff, 1);
  sun.position.set(100, 200, 100);
  scene.add(sun);
  const object = /\.stl$/i.test(file.name)
    ? new Mesh(await new STLLoader().loadAsync(url), new MeshStandardMaterial({ color: 0x9db0c0, flatShading: true }))
    : (await new GLTFLoader().loadAsync(url)).scene;
  URL.revokeObjectURL(url);
  scene.add(object);
  const box = new Box3().setFromObject(object);
  const size = Math.max(...box.getSize(box.min.clone()).toArray());
  const centre = box.getCenter(box.max.clone());
  const camera = new PerspectiveCamera(45, out.clientWidth / out.clientHeight, 0.1, 100000);
  camera.position.set(centre.x + 1.2 * size, centre.y + 1.2 * size, centre.z + 1.2 * size);
  camera.lookAt(centre);
  renderer.render(scene, camera);
  renderer.domElement.__renderer = renderer;
  renderer.__view = { scene, camera, centre, radius: Math.hypot(1.2 * size, 1.2 * size) };
}

input.addEventListener('change', async () => {
  const file = input.files[0];
  out.replaceChildren();
  delete out.dataset.done;
  try {
    await (/\.(dxf)$/i.test(file.name) ? drawing(file) : model(file));
    out.dataset.done = 'shown';
  } catch (error) {
    console.error(error);
    out.dataset.done = 'failed';
  }
});

/** Renders for `ms` while the camera circles the model; resolves with frames per second. */
window.__orbit = (ms) =>
  new Promise((resolve) => {
    const canvas = out.querySelector('canvas');
    const renderer = canvas && canvas.__renderer;
    if (!renderer) return resolve(0);
    const { scene, camera, centre, radius } = renderer.__view;
    let frames = 0;
    const t0 = performance.now();
    const step = () => {
      const t = performance.now() - t0;
      if (t >= ms) return resolve((frames * 1000) / t);
      camera.position.set(centre.x + radius * Math.cos(t / 500), camera.position.y, centre.z + radius * Math.sin(t / 500));
      camera.lookAt(centre);
      renderer.render(scene, camera);
      frames++;
      requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  });
