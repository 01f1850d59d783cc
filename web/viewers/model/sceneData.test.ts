import {
  Bone,
  Box3,
  BoxGeometry,
  BufferAttribute,
  BufferGeometry,
  Color,
  DataTexture,
  DirectionalLight,
  Group,
  InstancedMesh,
  InterleavedBuffer,
  InterleavedBufferAttribute,
  LineSegments,
  LineBasicMaterial,
  Matrix4,
  Mesh,
  MeshPhysicalMaterial,
  MeshStandardMaterial,
  PointLight,
  Points,
  PointsMaterial,
  Skeleton,
  SkinnedMesh,
  Texture,
  Uint16BufferAttribute,
  Float32BufferAttribute,
  Vector3,
  type Object3D,
} from 'three';
import { describe, expect, it } from 'vitest';
import { sceneFromData, sceneToData } from './sceneData';

/** Through the worker boundary and back: plain data, cloned as a message would be. */
async function roundTrip(root: Object3D): Promise<Object3D> {
  const { data, transfer } = await sceneToData(root);
  return await sceneFromData(structuredClone(data, { transfer: transfer as Transferable[] }));
}

const worldBox = (root: Object3D) => new Box3().setFromObject(root);

describe('scene data', () => {
  it('keeps the tree, its transforms (a shear too) and every kind of drawable', async () => {
    const root = new Group();
    const moved = new Group();
    moved.position.set(100, 0, 0);
    moved.scale.set(2, 2, 2);
    const sheared = new Group();
    sheared.matrixAutoUpdate = false;
    sheared.matrix.set(1, 0.5, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    moved.add(new Mesh(new BoxGeometry(1, 2, 3), new MeshStandardMaterial({ color: 0x336699 })));
    sheared.add(new Points(new BufferGeometry().setAttribute('position', new Float32BufferAttribute([0, 10, 0], 3)), new PointsMaterial({ size: 4 })));
    sheared.add(new LineSegments(new BufferGeometry().setAttribute('position', new Float32BufferAttribute([0, 0, -5, 0, 0, 5], 3)), new LineBasicMaterial()));
    root.add(moved, sheared);

    // before the trip: transferring detaches the originals' buffers
    const b = worldBox(root);
    const back = await roundTrip(root);
    const a = worldBox(back);
    [...a.min.toArray(), ...a.max.toArray()].forEach((v, i) => expect(v).toBeCloseTo([...b.min.toArray(), ...b.max.toArray()][i], 9));
    const kinds: string[] = [];
    back.traverse((o) => kinds.push(o.type));
    expect(kinds).toEqual(['Group', 'Group', 'Mesh', 'Group', 'Points', 'LineSegments']);
  });

  it('keeps materials: their type, colours, numbers, flags, textures and shared use', async () => {
    const pixels = new DataTexture(Uint8Array.of(255, 0, 0, 255), 1, 1);
    pixels.repeat.set(2, 3);
    const physical = new MeshPhysicalMaterial({ color: new Color(0.2, 0.4, 0.6), roughness: 0.25, clearcoat: 0.5, transparent: true, opacity: 0.7, map: pixels, vertexColors: true });
    physical.alphaTest = 0.3;
    // a texture whose picture never came (a reference outside the file)
    const missing = new MeshStandardMaterial({ normalMap: new Texture() });
    const geometry = new BoxGeometry();
    const root = new Group().add(new Mesh(geometry, physical), new Mesh(geometry, physical), new Mesh(geometry, [missing, physical]));

    const back = await roundTrip(root);
    const meshes = back.children as Mesh[];
    const m = meshes[0].material as MeshPhysicalMaterial;
    expect(m.type).toBe('MeshPhysicalMaterial');
    expect(m.color.toArray()).toEqual([0.2, 0.4, 0.6]);
    expect([m.roughness, m.clearcoat, m.opacity, m.alphaTest, m.transparent, m.vertexColors]).toEqual([0.25, 0.5, 0.7, 0.3, true, true]);
    expect(Array.from((m.map?.image as { data: Uint8Array }).data)).toEqual([255, 0, 0, 255]);
    expect(m.map?.repeat.toArray()).toEqual([2, 3]);
    // one material and one geometry, as in the file
    expect(meshes[1].material).toBe(m);
    expect(meshes[1].geometry).toBe(meshes[0].geometry);
    const [first, second] = meshes[2].material as MeshStandardMaterial[];
    expect(first.normalMap).toBeNull();
    expect(second).toBe(m);
  });

  it('copies interleaved attributes out of their shared buffer, keeps indices and groups', async () => {
    // x y z u v per vertex
    const interleaved = new InterleavedBuffer(new Float32Array([0, 0, 0, 9, 9, 1, 0, 0, 9, 9, 0, 1, 0, 9, 9]), 5);
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new InterleavedBufferAttribute(interleaved, 3, 0));
    geometry.setAttribute('uv', new InterleavedBufferAttribute(interleaved, 2, 3));
    geometry.setIndex(new Uint16BufferAttribute([0, 1, 2], 1));
    geometry.addGroup(0, 3, 0);
    const back = (await roundTrip(new Group().add(new Mesh(geometry, new MeshStandardMaterial())))).children[0] as Mesh;
    expect(Array.from(back.geometry.getAttribute('position').array)).toEqual([0, 0, 0, 1, 0, 0, 0, 1, 0]);
    expect(Array.from(back.geometry.getAttribute('uv').array)).toEqual([9, 9, 9, 9, 9, 9]);
    expect(Array.from(back.geometry.index!.array)).toEqual([0, 1, 2]);
    expect(back.geometry.groups).toEqual([{ start: 0, count: 3, materialIndex: 0 }]);
  });

  it('bakes a skinned mesh in the pose its skeleton holds', async () => {
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new Float32BufferAttribute([0, 0, 0, 1, 0, 0, 0, 1, 0], 3));
    geometry.setAttribute('skinIndex', new BufferAttribute(new Uint16Array([0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]), 4));
    geometry.setAttribute('skinWeight', new Float32BufferAttribute([1, 0, 0, 0, 1, 0, 0, 0, 0.5, 0, 0, 0], 4));
    const root = new Bone();
    const raised = new Bone();
    root.add(raised);
    const mesh = new SkinnedMesh(geometry, new MeshStandardMaterial());
    mesh.add(root);
    mesh.bind(new Skeleton([root, raised]));
    // the second bone moves up by 10 after binding: its vertex follows, and the third (half
    // weighted, as the engine draws it: weights as they are)
    raised.position.y = 10;
    const group = new Group().add(mesh);
    group.updateMatrixWorld(true);

    const back = (await roundTrip(group)).children[0] as Mesh;
    expect(back.type).toBe('Mesh');
    expect(Array.from(back.geometry.getAttribute('position').array)).toEqual([0, 0, 0, 1, 10, 0, 0, 5.5, 0]);
    expect(back.geometry.getAttribute('skinIndex')).toBeUndefined();
  });

  it("keeps the file's lights, and where a directional light points", async () => {
    const sun = new DirectionalLight(0xffeedd, 2.5);
    sun.position.set(10, 10, 0);
    sun.target.position.set(10, 0, 0);
    const root = new Group().add(sun, sun.target, new PointLight(0x00ff00, 3, 50, 2), new Mesh(new BoxGeometry(), new MeshStandardMaterial()));
    const back = await roundTrip(root);
    const [light, , point] = back.children as [DirectionalLight, Object3D, PointLight];
    expect(light).toBeInstanceOf(DirectionalLight);
    expect([light.intensity, light.color.getHex()]).toEqual([2.5, 0xffeedd]);
    back.updateMatrixWorld(true);
    const aim = new Vector3().setFromMatrixPosition(light.target.matrixWorld).sub(new Vector3().setFromMatrixPosition(light.matrixWorld));
    [0, -10, 0].forEach((v, i) => expect(aim.toArray()[i]).toBeCloseTo(v, 9));
    expect([point.type, point.intensity, point.distance, point.decay, point.color.getHex()]).toEqual(['PointLight', 3, 50, 2, 0x00ff00]);
  });

  it('keeps instances', async () => {
    const instanced = new InstancedMesh(new BoxGeometry(), new MeshStandardMaterial(), 2);
    instanced.setMatrixAt(0, new Matrix4().makeTranslation(-50, 0, 0));
    instanced.setMatrixAt(1, new Matrix4().makeTranslation(50, 0, 0));
    const back = await roundTrip(new Group().add(instanced));
    expect(back.children[0]).toBeInstanceOf(InstancedMesh);
    expect(worldBox(back).min.x).toBe(-50.5);
    expect(worldBox(back).max.x).toBe(50.5);
  });
});
