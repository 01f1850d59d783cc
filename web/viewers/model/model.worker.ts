// Parses one model off the interface thread with three's loaders and posts it back as plain
// data. Binary FBX arrays are checked and inflated under a ceiling before the loader sees them.
import { LoadingManager, Mesh, MeshStandardMaterial, type Object3D } from 'three';
import { FBXLoader } from 'three/examples/jsm/loaders/FBXLoader.js';
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { OBJLoader } from 'three/examples/jsm/loaders/OBJLoader.js';
import { STLLoader } from 'three/examples/jsm/loaders/STLLoader.js';
import { serveWorkerJob } from '../common/workerJob';
import { fbxArrayCeiling, inflateFbxArrays, isBinaryFbx } from './fbxArrays';
import type { ModelFormat } from './modelFormat';
import { containedUrl, STL_COLOUR, utf16Encoding } from './modelRules';
import { sceneToData, type SceneData } from './sceneData';
import { installWorkerImages } from './workerImage';

export interface ModelParseRequest {
  file: Blob;
  format: ModelFormat;
}

installWorkerImages();

/**
 * Runs `parse` with a stand-in `window` for its size: the FBX loader sizes a file's cameras by
 * the window, which a worker has not. Removed again at once, so nothing takes the worker for a page.
 */
function withWindowSize<T>(parse: () => T): T {
  const scope = globalThis as { window?: unknown };
  if (scope.window !== undefined) return parse();
  scope.window = { innerWidth: 800, innerHeight: 600 };
  try {
    return parse();
  } finally {
    delete scope.window;
  }
}

/** Resolves once every resource the loaders started (textures) has loaded or failed. */
function settled(manager: LoadingManager, pending: () => number): Promise<void> {
  if (pending() === 0) return Promise.resolve();
  return new Promise((resolve) => {
    // Called once the last one ends, failed ones included.
    manager.onLoad = () => resolve();
  });
}

async function parse({ file, format }: ModelParseRequest): Promise<Object3D> {
  let active = 0;
  const manager = new LoadingManager();
  manager.setURLModifier(containedUrl);
  const itemStart = manager.itemStart.bind(manager);
  const itemEnd = manager.itemEnd.bind(manager);
  manager.itemStart = (url) => {
    active++;
    itemStart(url);
  };
  manager.itemEnd = (url) => {
    active--;
    itemEnd(url);
  };
  const buffer = await file.arrayBuffer();
  let root: Object3D | undefined;
  switch (format) {
    case 'glb':
    case 'gltf':
      root = (await new GLTFLoader(manager).parseAsync(buffer, ''))?.scene;
      break;
    case 'fbx': {
      let bytes: Uint8Array = new Uint8Array(buffer);
      if (isBinaryFbx(bytes)) bytes = inflateFbxArrays(bytes, fbxArrayCeiling(bytes.length));
      root = withWindowSize(() => new FBXLoader(manager).parse(bytes.buffer as ArrayBuffer, ''));
      break;
    }
    case 'stl':
      root = new Mesh(new STLLoader(manager).parse(buffer), new MeshStandardMaterial({ color: STL_COLOUR, flatShading: true }));
      break;
    case 'obj': {
      // The OBJ loader reads UTF-8 only; a UTF-16 file is decoded first.
      const encoding = utf16Encoding(new Uint8Array(buffer, 0, Math.min(2, buffer.byteLength)));
      root = new OBJLoader(manager).parse(new TextDecoder(encoding ?? 'utf-8').decode(buffer));
      break;
    }
  }
  if (!root) throw new Error('the loader gave no model');
  // Textures load after the parse returns (the FBX and OBJ loaders); their pictures are part of the model.
  await settled(manager, () => active);
  return root;
}

serveWorkerJob<ModelParseRequest, SceneData>(async (request) => {
  const root = await parse(request);
  const { data, transfer } = await sceneToData(root);
  return { value: data, transfer };
});
