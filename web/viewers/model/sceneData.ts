// A parsed model as plain data, to cross from the worker that parsed it to the page that draws
// it: the node tree with local matrices, geometries as typed arrays, materials as their plain
// settings, pictures as the encoded bytes the file holds (the page decodes them as an <img>,
// as the loaders do there). Buffers are transferred, not copied.
import {
  AmbientLight,
  BufferAttribute,
  BufferGeometry,
  Color,
  DataTexture,
  DirectionalLight,
  Group,
  HemisphereLight,
  InstancedBufferAttribute,
  InstancedMesh,
  Line,
  LineBasicMaterial,
  LineDashedMaterial,
  LineLoop,
  LineSegments,
  Matrix4,
  Mesh,
  MeshBasicMaterial,
  MeshLambertMaterial,
  MeshMatcapMaterial,
  MeshNormalMaterial,
  MeshPhongMaterial,
  MeshPhysicalMaterial,
  MeshStandardMaterial,
  MeshToonMaterial,
  PointLight,
  Points,
  PointsMaterial,
  SpotLight,
  Texture,
  Vector2,
  Vector3,
  Vector4,
  type Material,
  type Object3D,
  type SkinnedMesh,
  type TypedArray,
} from 'three';

export type NodeKind = 'group' | 'mesh' | 'instanced' | 'points' | 'line' | 'lineSegments' | 'lineLoop' | 'light';

export interface AttributeData {
  array: TypedArray;
  itemSize: number;
  normalized: boolean;
}

export interface GeometryData {
  attributes: Record<string, AttributeData>;
  index: AttributeData | null;
  groups: { start: number; count: number; materialIndex?: number }[];
  drawRange: { start: number; count: number };
}

export interface TextureData {
  image: Blob | { data: TypedArray; width: number; height: number } | null;
  settings: Record<string, number | boolean | string>;
  vectors: Record<string, [number, number]>;
}

export interface MaterialData {
  type: string;
  values: Record<string, number | boolean | string | number[]>;
  colours: Record<string, [number, number, number]>;
  vectors: Record<string, [number, number]>;
  maps: Record<string, number>;
}

export interface NodeData {
  kind: NodeKind;
  parent: number;
  name: string;
  matrix: number[];
  visible: boolean;
  geometry?: number;
  material?: number | number[];
  instances?: { matrices: Float32Array; count: number; colours: Float32Array | null };
  light?: LightData;
}

/** A light the file brings, which lights the model as it did before it crossed. */
export interface LightData {
  type: 'AmbientLight' | 'DirectionalLight' | 'PointLight' | 'SpotLight' | 'HemisphereLight';
  colour: [number, number, number];
  intensity: number;
  distance?: number;
  decay?: number;
  angle?: number;
  penumbra?: number;
  ground?: [number, number, number];
  /** Where a directional or spot light points, in the light's own space. */
  target?: [number, number, number];
}

export interface SceneData {
  nodes: NodeData[];
  geometries: GeometryData[];
  materials: MaterialData[];
  textures: TextureData[];
}

/** What a worker-side image stands for: the picture's encoded bytes, once fetched. */
export interface EncodedImage {
  blob: Blob | null;
}

const isEncodedImage = (value: unknown): value is EncodedImage => typeof value === 'object' && value !== null && 'blob' in value;

const TEXTURE_SETTINGS = [
  'flipY',
  'wrapS',
  'wrapT',
  'magFilter',
  'minFilter',
  'anisotropy',
  'colorSpace',
  'generateMipmaps',
  'premultiplyAlpha',
  'unpackAlignment',
  'rotation',
  'channel',
  'format',
  'type',
] as const;
const TEXTURE_VECTORS = ['offset', 'repeat', 'center'] as const;

// Material fields kept out of the copy: identity, the engine's bookkeeping, and code.
const SKIPPED = new Set(['uuid', 'type', 'version', 'userData', 'defines', 'name']);

/** Plain vertex data of `geometry`; interleaved attributes are copied out of their shared buffer. */
function attributeData(attribute: BufferAttribute | { isInterleavedBufferAttribute: true; count: number; itemSize: number; normalized: boolean; offset: number; data: { array: TypedArray; stride: number } }): AttributeData {
  if ('isInterleavedBufferAttribute' in attribute) {
    const { count, itemSize, offset } = attribute;
    const { array, stride } = attribute.data;
    const out = new (array.constructor as { new (n: number): TypedArray })(count * itemSize);
    for (let i = 0; i < count; i++) {
      for (let c = 0; c < itemSize; c++) out[i * itemSize + c] = array[i * stride + offset + c];
    }
    return { array: out, itemSize, normalized: attribute.normalized };
  }
  return { array: attribute.array as TypedArray, itemSize: attribute.itemSize, normalized: attribute.normalized };
}

// Skinning data stays behind: the pose is baked into the positions.
const DROPPED_ATTRIBUTES = new Set(['skinIndex', 'skinWeight']);

function geometryData(geometry: BufferGeometry): GeometryData {
  const attributes: Record<string, AttributeData> = {};
  for (const [name, attribute] of Object.entries(geometry.attributes)) {
    if (!DROPPED_ATTRIBUTES.has(name)) attributes[name] = attributeData(attribute as BufferAttribute);
  }
  return {
    attributes,
    index: geometry.index ? attributeData(geometry.index) : null,
    groups: geometry.groups.map((g) => ({ ...g })),
    drawRange: { ...geometry.drawRange },
  };
}

/**
 * Positions and normals of a skinned mesh in the pose its skeleton holds now, in the mesh's own
 * space: what the engine would draw, as a plain mesh.
 */
function bakeSkin(mesh: SkinnedMesh, geometry: BufferGeometry): BufferGeometry {
  const position = geometry.getAttribute('position');
  const skinIndex = geometry.getAttribute('skinIndex');
  const skinWeight = geometry.getAttribute('skinWeight');
  if (!position || !skinIndex || !skinWeight || !mesh.skeleton) return geometry;
  const baked = geometry.clone();
  const outPosition = new Float32Array(position.count * 3);
  const normal = geometry.getAttribute('normal');
  const outNormal = normal ? new Float32Array(normal.count * 3) : null;
  const { bones, boneInverses } = mesh.skeleton;
  const blend = new Matrix4();
  const part = new Matrix4();
  const full = new Matrix4();
  const v = new Vector4();
  for (let i = 0; i < position.count; i++) {
    blend.set(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (let k = 0; k < 4; k++) {
      const weight = skinWeight.getComponent(i, k);
      const bone = bones[skinIndex.getComponent(i, k)];
      if (weight === 0 || !bone) continue;
      part.multiplyMatrices(bone.matrixWorld, boneInverses[skinIndex.getComponent(i, k)]);
      const e = part.elements;
      const b = blend.elements;
      for (let j = 0; j < 16; j++) b[j] += e[j] * weight;
    }
    full.multiplyMatrices(mesh.bindMatrixInverse, blend).multiply(mesh.bindMatrix);
    // As the engine's skinning does: weights as they are, no division by w.
    v.set(position.getX(i), position.getY(i), position.getZ(i), 1).applyMatrix4(full);
    outPosition.set([v.x, v.y, v.z], i * 3);
    if (normal && outNormal) {
      v.set(normal.getX(i), normal.getY(i), normal.getZ(i), 0).applyMatrix4(full);
      const length = Math.hypot(v.x, v.y, v.z) || 1;
      outNormal.set([v.x / length, v.y / length, v.z / length], i * 3);
    }
  }
  baked.setAttribute('position', new BufferAttribute(outPosition, 3));
  if (outNormal) baked.setAttribute('normal', new BufferAttribute(outNormal, 3));
  baked.deleteAttribute('skinIndex');
  baked.deleteAttribute('skinWeight');
  return baked;
}

function kindOf(object: Object3D): NodeKind {
  const o = object as Object3D & Record<string, unknown>;
  if (o.isInstancedMesh) return 'instanced';
  if (o.isMesh) return 'mesh';
  if (o.isPoints) return 'points';
  if (o.isLineLoop) return 'lineLoop';
  if (o.isLineSegments) return 'lineSegments';
  if (o.isLine) return 'line';
  if (o.isLight && LIGHT_TYPES.has(object.type)) return 'light';
  return 'group';
}

const LIGHT_TYPES = new Set(['AmbientLight', 'DirectionalLight', 'PointLight', 'SpotLight', 'HemisphereLight']);

function lightData(object: Object3D): LightData {
  const light = object as Object3D & {
    color: Color;
    intensity: number;
    distance?: number;
    decay?: number;
    angle?: number;
    penumbra?: number;
    groundColor?: Color;
    target?: Object3D;
  };
  const out: LightData = { type: object.type as LightData['type'], colour: [light.color.r, light.color.g, light.color.b], intensity: light.intensity };
  for (const key of ['distance', 'decay', 'angle', 'penumbra'] as const) if (typeof light[key] === 'number') out[key] = light[key];
  if (light.groundColor) out.ground = [light.groundColor.r, light.groundColor.g, light.groundColor.b];
  if (light.target) {
    const world = new Vector3().setFromMatrixPosition(light.target.matrixWorld);
    out.target = world.applyMatrix4(new Matrix4().copy(object.matrixWorld).invert()).toArray();
  }
  return out;
}

/**
 * `root` as plain data and the buffers to transfer with it. Runs where the
 * loaders ran (a worker); reads the scene and never changes it.
 */
export async function sceneToData(root: Object3D): Promise<{ data: SceneData; transfer: Transferable[] }> {
  root.updateMatrixWorld(true);
  const data: SceneData = { nodes: [], geometries: [], materials: [], textures: [] };
  const transfer = new Set<Transferable>();
  const geometryIds = new Map<BufferGeometry, number>();
  const materialIds = new Map<Material, number>();
  const textureIds = new Map<Texture, number>();

  const addBuffers = (geometry: GeometryData) => {
    for (const attribute of [...Object.values(geometry.attributes), geometry.index]) {
      if (attribute) transfer.add(attribute.array.buffer as ArrayBuffer);
    }
  };

  const textureId = async (texture: Texture): Promise<number> => {
    const known = textureIds.get(texture);
    if (known !== undefined) return known;
    const settings: TextureData['settings'] = {};
    for (const key of TEXTURE_SETTINGS) settings[key] = texture[key] as number | boolean | string;
    const vectors: TextureData['vectors'] = {};
    for (const key of TEXTURE_VECTORS) vectors[key] = [texture[key].x, texture[key].y];
    const source: unknown = texture.image;
    let image: TextureData['image'] = null;
    if (isEncodedImage(source)) {
      image = source.blob;
    } else if (source && typeof source === 'object' && 'data' in source && ArrayBuffer.isView((source as { data: unknown }).data)) {
      const { data: pixels, width, height } = source as { data: TypedArray; width: number; height: number };
      image = { data: pixels.slice(), width, height };
    }
    const id = data.textures.length;
    data.textures.push({ image, settings, vectors });
    textureIds.set(texture, id);
    return id;
  };

  const materialId = async (material: Material): Promise<number> => {
    const known = materialIds.get(material);
    if (known !== undefined) return known;
    const entry: MaterialData = { type: material.type, values: {}, colours: {}, vectors: {}, maps: {} };
    const fields = material as unknown as Record<string, unknown>;
    for (const key of Object.keys(fields)) {
      if (SKIPPED.has(key) || key.startsWith('is')) continue;
      // Fields behind a setter (_alphaTest, _clearcoat…) are kept under the setter's name.
      const name = key.startsWith('_') ? key.slice(1) : key;
      if (key.startsWith('_') && !(name in material)) continue;
      const value = fields[key];
      if (typeof value === 'number' || typeof value === 'boolean' || typeof value === 'string') entry.values[name] = value;
      else if (value instanceof Color) entry.colours[name] = [value.r, value.g, value.b];
      else if (value instanceof Vector2) entry.vectors[name] = [value.x, value.y];
      else if (value instanceof Texture) entry.maps[name] = await textureId(value);
      else if (Array.isArray(value) && value.every((x) => typeof x === 'number')) entry.values[name] = [...value];
    }
    const id = data.materials.length;
    data.materials.push(entry);
    materialIds.set(material, id);
    return id;
  };

  const visit = async (object: Object3D, parent: number) => {
    const kind = kindOf(object);
    const node: NodeData = { kind, parent, name: object.name, matrix: object.matrix.toArray(), visible: object.visible };
    if (kind === 'light') node.light = lightData(object);
    const drawable = object as Object3D & { geometry?: BufferGeometry; material?: Material | Material[] };
    if (kind !== 'group' && drawable.geometry) {
      const skinned = (object as SkinnedMesh).isSkinnedMesh === true;
      let id = skinned ? undefined : geometryIds.get(drawable.geometry);
      if (id === undefined) {
        const geometry = geometryData(skinned ? bakeSkin(object as SkinnedMesh, drawable.geometry) : drawable.geometry);
        id = data.geometries.length;
        data.geometries.push(geometry);
        addBuffers(geometry);
        if (!skinned) geometryIds.set(drawable.geometry, id);
      }
      node.geometry = id;
      const materials = drawable.material;
      if (Array.isArray(materials)) node.material = await Promise.all(materials.map(materialId));
      else if (materials) node.material = await materialId(materials);
      if (kind === 'instanced') {
        const instanced = object as InstancedMesh;
        const matrices = (instanced.instanceMatrix.array as Float32Array).slice();
        const colours = instanced.instanceColor ? (instanced.instanceColor.array as Float32Array).slice() : null;
        node.instances = { matrices, count: instanced.count, colours };
        transfer.add(matrices.buffer);
        if (colours) transfer.add(colours.buffer);
      }
    }
    const index = data.nodes.length;
    data.nodes.push(node);
    for (const child of object.children) await visit(child, index);
  };
  await visit(root, -1);
  return { data, transfer: [...transfer] };
}

type MaterialClass = new () => Material;

const MATERIALS: Readonly<Record<string, MaterialClass>> = {
  MeshStandardMaterial,
  MeshPhysicalMaterial,
  MeshPhongMaterial,
  MeshLambertMaterial,
  MeshBasicMaterial,
  MeshToonMaterial,
  MeshNormalMaterial,
  MeshMatcapMaterial,
  PointsMaterial,
  LineBasicMaterial,
  LineDashedMaterial,
};

/** The picture decoded as an <img>, as three's image loader makes it; none when it does not decode. */
async function decodedImage(blob: Blob): Promise<HTMLImageElement | null> {
  const url = URL.createObjectURL(blob);
  try {
    const image = new Image();
    image.src = url;
    await image.decode();
    return image;
  } catch {
    return null;
  } finally {
    URL.revokeObjectURL(url);
  }
}

async function textureFrom(entry: TextureData): Promise<Texture | null> {
  const { image } = entry;
  if (!image) return null;
  let texture: Texture;
  if (image instanceof Blob) {
    const decoded = await decodedImage(image);
    if (!decoded) return null;
    texture = new Texture(decoded);
  } else {
    texture = new DataTexture(image.data, image.width, image.height);
  }
  Object.assign(texture, entry.settings);
  for (const [key, [x, y]] of Object.entries(entry.vectors)) (texture[key as (typeof TEXTURE_VECTORS)[number]] as Vector2).set(x, y);
  texture.needsUpdate = true;
  return texture;
}

function materialFrom(entry: MaterialData, textures: (Texture | null)[]): Material {
  const Class = MATERIALS[entry.type] ?? MeshStandardMaterial;
  const material = new Class();
  const fields = material as unknown as Record<string, unknown>;
  for (const [key, value] of Object.entries(entry.values)) {
    if (key in material) fields[key] = Array.isArray(value) ? [...value] : value;
  }
  for (const [key, [r, g, b]] of Object.entries(entry.colours)) {
    if (fields[key] instanceof Color) (fields[key] as Color).setRGB(r, g, b);
  }
  for (const [key, [x, y]] of Object.entries(entry.vectors)) {
    if (fields[key] instanceof Vector2) (fields[key] as Vector2).set(x, y);
  }
  // A texture whose image the file did not carry is left out, not drawn black.
  for (const [key, id] of Object.entries(entry.maps)) {
    if (key in material) fields[key] = textures[id] ?? null;
  }
  material.needsUpdate = true;
  return material;
}

function attributeFrom({ array, itemSize, normalized }: AttributeData): BufferAttribute {
  return new BufferAttribute(array, itemSize, normalized);
}

function geometryFrom(entry: GeometryData): BufferGeometry {
  const geometry = new BufferGeometry();
  for (const [name, attribute] of Object.entries(entry.attributes)) geometry.setAttribute(name, attributeFrom(attribute));
  if (entry.index) geometry.setIndex(attributeFrom(entry.index));
  for (const g of entry.groups) geometry.addGroup(g.start, g.count, g.materialIndex);
  geometry.setDrawRange(entry.drawRange.start, entry.drawRange.count);
  return geometry;
}

function lightFrom(entry: LightData): Object3D {
  const colour = new Color().setRGB(...entry.colour);
  let light: Object3D & { target?: Object3D };
  switch (entry.type) {
    case 'AmbientLight':
      light = new AmbientLight(colour, entry.intensity);
      break;
    case 'HemisphereLight':
      light = new HemisphereLight(colour, new Color().setRGB(...(entry.ground ?? [0, 0, 0])), entry.intensity);
      break;
    case 'PointLight':
      light = new PointLight(colour, entry.intensity, entry.distance, entry.decay);
      break;
    case 'SpotLight':
      light = new SpotLight(colour, entry.intensity, entry.distance, entry.angle, entry.penumbra, entry.decay);
      break;
    case 'DirectionalLight':
      light = new DirectionalLight(colour, entry.intensity);
      break;
  }
  if (light.target && entry.target) {
    light.target.position.fromArray(entry.target);
    light.add(light.target);
  }
  return light;
}

/** The scene `sceneToData` described, rebuilt on this side; matrices are taken as they are. */
export async function sceneFromData(data: SceneData): Promise<Object3D> {
  const textures = await Promise.all(data.textures.map(textureFrom));
  const materials = data.materials.map((m) => materialFrom(m, textures));
  const geometries = data.geometries.map(geometryFrom);
  const objects: Object3D[] = [];
  for (const node of data.nodes) {
    const geometry = node.geometry === undefined ? undefined : geometries[node.geometry];
    const material =
      node.material === undefined ? undefined : Array.isArray(node.material) ? node.material.map((i) => materials[i]) : materials[node.material];
    let object: Object3D;
    if (node.kind === 'light' && node.light) object = lightFrom(node.light);
    else if (!geometry || node.kind === 'group') object = new Group();
    else if (node.kind === 'instanced' && node.instances) {
      const mesh = new InstancedMesh(geometry, material, node.instances.count);
      mesh.instanceMatrix = new InstancedBufferAttribute(node.instances.matrices, 16);
      if (node.instances.colours) mesh.instanceColor = new InstancedBufferAttribute(node.instances.colours, 3);
      object = mesh;
    } else if (node.kind === 'points') object = new Points(geometry, material);
    else if (node.kind === 'line') object = new Line(geometry, material);
    else if (node.kind === 'lineSegments') object = new LineSegments(geometry, material);
    else if (node.kind === 'lineLoop') object = new LineLoop(geometry, material);
    else object = new Mesh(geometry, material);
    object.name = node.name;
    object.visible = node.visible;
    // Kept exactly (a file may shear), so not split into position, rotation and scale.
    object.matrixAutoUpdate = false;
    object.matrix.fromArray(node.matrix);
    object.matrixWorldNeedsUpdate = true;
    objects.push(object);
    if (node.parent >= 0) objects[node.parent].add(object);
  }
  return objects[0] ?? new Group();
}
