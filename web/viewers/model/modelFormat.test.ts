import { describe, expect, it } from 'vitest';
import { formatForName, modelFormatOf, type ModelFormat } from './modelFormat';

const te = new TextEncoder();
const utf16 = (s: string, le: boolean): Uint8Array => {
  const out = new Uint8Array(2 + s.length * 2);
  out.set(le ? [0xff, 0xfe] : [0xfe, 0xff]);
  for (let i = 0; i < s.length; i++) {
    out[2 + 2 * i + (le ? 0 : 1)] = s.charCodeAt(i) & 0xff;
    out[2 + 2 * i + (le ? 1 : 0)] = s.charCodeAt(i) >> 8;
  }
  return out;
};

/** A binary STL's head: 80 header bytes (which may say "solid"), the count, then triangles. */
function binaryStl(triangles: number, header = 'exported by a CAD tool'): { head: Uint8Array; size: number } {
  const size = 84 + 50 * triangles;
  const head = new Uint8Array(Math.min(size, 4096));
  head.set(te.encode(header));
  new DataView(head.buffer).setUint32(80, triangles, true);
  return { head, size };
}

const text = (s: string) => ({ head: te.encode(s), size: s.length });

describe('modelFormatOf', () => {
  it.each<[string, { head: Uint8Array; size: number }, string, ModelFormat]>([
    ['GLB named bin', { head: te.encode('glTF\x02\x00\x00\x00'), size: 1000 }, 'model.bin', 'glb'],
    ['GLB named obj', { head: te.encode('glTF\x02\x00\x00\x00'), size: 1000 }, 'model.obj', 'glb'],
    ['binary FBX named obj', { head: te.encode('Kaydara FBX Binary  \x00\x1a\x00'), size: 1000 }, 'rig.obj', 'fbx'],
    ['binary STL named obj', binaryStl(12), 'part.obj', 'stl'],
    ['binary STL whose header says solid', binaryStl(12, 'solid part'), 'part.obj', 'stl'],
    ['glTF JSON named obj', text('{\n  "asset": { "version": "2.0" }\n}'), 'scene.obj', 'gltf'],
    ['glTF JSON after blanks and a byte-order mark', text('\uFEFF  {"asset":{}}'), 'scene.bin', 'gltf'],
    ['ASCII FBX named obj', text('; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n'), 'rig.obj', 'fbx'],
    ['ASCII FBX without its comment', text('FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n'), 'rig.txt', 'fbx'],
    ['ASCII STL named obj', text('solid cube\n  facet normal 0 0 1\n'), 'cube.obj', 'stl'],
    ['OBJ named stl', text('# made by hand\nv 0 0 0\nv 1 0 0\nf 1 2 3\n'), 'mesh.stl', 'obj'],
    ['OBJ statements after comments, named fbx', text('# a\n# b\nmtllib x.mtl\no Box\n'), 'mesh.fbx', 'obj'],
    ['UTF-16 BE OBJ named stl', { head: utf16('v 0 0 0\nf 1 1 1\n', false), size: 34 }, 'box.stl', 'obj'],
    ['UTF-16 LE glTF named obj', { head: utf16('{"asset":{}}', true), size: 26 }, 'scene.obj', 'gltf'],
    // nothing the bytes say: the extension
    ['binary STL with a trailing byte', { ...binaryStl(12), size: 84 + 50 * 12 + 1 }, 'part.stl', 'stl'],
    ['binary data named glb', { head: Uint8Array.of(1, 0, 2, 3, 0x0a, 0x76, 0x20), size: 7 }, 'x.glb', 'glb'],
    ['binary data that shows an OBJ statement by chance', { head: Uint8Array.of(0, 0x0a, 0x76, 0x20, 1), size: 5 }, 'x.stl', 'stl'],
    ['empty, named fbx', { head: new Uint8Array(0), size: 0 }, 'x.fbx', 'fbx'],
    ['prose named bin', text('hello there\n'), 'x.bin', 'obj'],
  ])('%s → %s', (_label, { head, size }, name, expected) => {
    expect(modelFormatOf(head, size, name)).toBe(expected);
  });
});

describe('formatForName', () => {
  it.each([
    ['engine.glb', 'glb'],
    ['Box.GLTF', 'gltf'],
    ['rig.fbx', 'fbx'],
    ['part.STL', 'stl'],
    ['mesh.obj', 'obj'],
    ['model.bin', 'obj'],
    ['noextension', 'obj'],
  ])('%s → %s', (name, expected) => {
    expect(formatForName(name)).toBe(expected);
  });
});
