import { Box3, Mesh, type BufferGeometry } from 'three';
import { zlibSync } from 'three/examples/jsm/libs/fflate.module.js';
import { FBXLoader } from 'three/examples/jsm/loaders/FBXLoader.js';
import { describe, expect, it } from 'vitest';
import { ViewerError } from '../common/viewerError';
import { FbxStructureError, fbxArrayCeiling, inflateExactly, inflateFbxArrays, isBinaryFbx } from './fbxArrays';

type Prop =
  | { t: 'I' | 'Y' | 'C' | 'F' | 'D' | 'L'; v: number | bigint }
  | { t: 'S'; v: string }
  | { t: 'i' | 'd' | 'f'; v: number[]; deflate?: boolean; count?: number; raw?: Uint8Array };
interface Node {
  name: string;
  props?: Prop[];
  children?: Node[];
}

const te = new TextEncoder();

function propBytes(p: Prop): Uint8Array {
  const parts: number[] = [p.t.charCodeAt(0)];
  const le = (size: number, write: (v: DataView) => void) => {
    const v = new DataView(new ArrayBuffer(size));
    write(v);
    parts.push(...new Uint8Array(v.buffer));
  };
  switch (p.t) {
    case 'I': le(4, (v) => v.setInt32(0, Number(p.v), true)); break;
    case 'Y': le(2, (v) => v.setInt16(0, Number(p.v), true)); break;
    case 'C': parts.push(Number(p.v)); break;
    case 'F': le(4, (v) => v.setFloat32(0, Number(p.v), true)); break;
    case 'D': le(8, (v) => v.setFloat64(0, Number(p.v), true)); break;
    case 'L': le(8, (v) => v.setBigInt64(0, BigInt(p.v), true)); break;
    case 'S': {
      const s = te.encode(p.v);
      le(4, (v) => v.setUint32(0, s.length, true));
      parts.push(...s);
      break;
    }
    default: {
      const size = p.t === 'd' ? 8 : 4;
      const plain = new DataView(new ArrayBuffer(p.v.length * size));
      p.v.forEach((x, i) => (p.t === 'd' ? plain.setFloat64(i * 8, x, true) : p.t === 'f' ? plain.setFloat32(i * 4, x, true) : plain.setInt32(i * 4, x, true)));
      const data = p.raw ?? (p.deflate ? zlibSync(new Uint8Array(plain.buffer)) : new Uint8Array(plain.buffer));
      le(12, (v) => {
        v.setUint32(0, p.count ?? p.v.length, true);
        v.setUint32(4, p.deflate || p.raw ? 1 : 0, true);
        v.setUint32(8, data.length, true);
      });
      parts.push(...data);
    }
  }
  return Uint8Array.from(parts);
}

/** A binary FBX of `nodes` (version 7400: 32-bit record words; 7500: 64-bit). */
function binaryFbx(nodes: Node[], version = 7400): Uint8Array {
  const wide = version >= 7500;
  const word = wide ? 8 : 4;
  const chunks: Uint8Array[] = [];
  let size = 0;
  const push = (b: Uint8Array) => {
    chunks.push(b);
    size += b.length;
  };
  const header = new Uint8Array(27);
  header.set(te.encode('Kaydara FBX Binary  \x00\x1a\x00'));
  new DataView(header.buffer).setUint32(23, version, true);
  push(header);
  const nullRecord = () => push(new Uint8Array(3 * word + 1));
  const writeNode = (node: Node) => {
    const props = (node.props ?? []).map(propBytes);
    const listLength = props.reduce((n, p) => n + p.length, 0);
    const name = te.encode(node.name);
    const head = new Uint8Array(3 * word + 1 + name.length);
    push(head);
    props.forEach(push);
    if (node.children?.length) {
      node.children.forEach(writeNode);
      nullRecord();
    }
    const v = new DataView(head.buffer);
    const put = (i: number, value: number) => (wide ? v.setBigUint64(i * word, BigInt(value), true) : v.setUint32(i * word, value, true));
    put(0, size);
    put(1, props.length);
    put(2, listLength);
    head[3 * word] = name.length;
    head.set(name, 3 * word + 1);
  };
  nodes.forEach(writeNode);
  nullRecord();
  // The footer: the loader stops once 176 bytes or fewer remain.
  push(new Uint8Array(160).fill(0xfa));
  const out = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

/** One triangle as a mesh model, its arrays compressed or not. */
function triangleScene(deflate: boolean, size = 10): Node[] {
  const L = (v: number): Prop => ({ t: 'L', v });
  const S = (v: string): Prop => ({ t: 'S', v });
  return [
    { name: 'FBXHeaderExtension', children: [{ name: 'FBXVersion', props: [{ t: 'I', v: 7400 }] }] },
    {
      name: 'Objects',
      children: [
        {
          name: 'Geometry',
          props: [L(10), S('tri\x00\x01Geometry'), S('Mesh')],
          children: [
            { name: 'Vertices', props: [{ t: 'd', v: [0, 0, 0, size, 0, 0, 0, size, 0], deflate }] },
            { name: 'PolygonVertexIndex', props: [{ t: 'i', v: [0, 1, -3], deflate }] },
            { name: 'GeometryVersion', props: [{ t: 'I', v: 124 }] },
          ],
        },
        { name: 'Model', props: [L(100), S('Plain\x00\x01Model'), S('Mesh')], children: [{ name: 'Version', props: [{ t: 'I', v: 232 }] }] },
      ],
    },
    {
      name: 'Connections',
      children: [
        { name: 'C', props: [S('OO'), L(10), L(100)] },
        { name: 'C', props: [S('OO'), L(100), L(0)] },
      ],
    },
  ];
}

const CEILING = fbxArrayCeiling(1024);

function meshBox(bytes: Uint8Array): Box3 {
  const root = new FBXLoader().parse(bytes.slice().buffer, '');
  const meshes: Mesh[] = [];
  root.traverse((o) => o instanceof Mesh && meshes.push(o));
  expect(meshes).toHaveLength(1);
  return new Box3().setFromBufferAttribute((meshes[0].geometry as BufferGeometry).getAttribute('position') as never);
}

describe('inflateFbxArrays', () => {
  it.each([7400, 7500])('version %i: the loader reads the rewritten file as the compressed one, with no compressed array left', (version) => {
    const packed = binaryFbx(triangleScene(true), version);
    const plain = binaryFbx(triangleScene(false), version);
    const out = inflateFbxArrays(packed, CEILING);
    // Inflated in place, the file is byte for byte the one written plain.
    expect(out).toEqual(plain);
    expect(meshBox(out).max.toArray()).toEqual([10, 10, 0]);
    expect(meshBox(out)).toEqual(meshBox(packed));
  });

  it('hands back a file without compressed arrays as it is', () => {
    const plain = binaryFbx(triangleScene(false));
    expect(inflateFbxArrays(plain, CEILING)).toBe(plain);
  });

  it.each<[string, Node[], number]>([
    // 100 million doubles declared over a handful of bytes
    ['one array past the per-array ceiling', [{ name: 'Vertices', props: [{ t: 'd', v: [0], count: 100_000_000, raw: Uint8Array.of(0x78, 0x9c, 3, 0, 0, 0, 0, 1) }] }], 0],
    // three arrays of 30 MiB each: each passes, their sum does not (64 MiB for a small file)
    [
      'the sum past the total ceiling',
      [0, 1, 2].map(() => ({ name: 'Normals', props: [{ t: 'f' as const, v: [0], count: 30 * 262_144, raw: Uint8Array.of(0x78, 0x9c, 3, 0, 0, 0, 0, 1) }] })),
      0,
    ],
  ])('refuses %s before inflating anything', (_label, nodes) => {
    const bytes = binaryFbx(nodes);
    expect(() => inflateFbxArrays(bytes, CEILING)).toThrow(ViewerError);
    expect(() => inflateFbxArrays(bytes, CEILING)).toThrow(/该 3D 模型解压后约 .*，超过安全上限（/);
  });

  it('the ceiling follows the file size between 64 MiB and 1 GiB', () => {
    const MiB = 1024 * 1024;
    expect(fbxArrayCeiling(1 * MiB).total).toBe(64 * MiB);
    expect(fbxArrayCeiling(10 * MiB).total).toBe(320 * MiB);
    expect(fbxArrayCeiling(300 * MiB).total).toBe(1024 * MiB);
  });

  it.each<[string, Uint8Array]>([
    // declares 8 bytes, holds a megabyte of zeros
    ['an array that inflates past its declared size', binaryFbx([{ name: 'A', props: [{ t: 'i', v: [0, 0], raw: zlibSync(new Uint8Array(1 << 20)) }] }])],
    ['an array that inflates short of it', binaryFbx([{ name: 'A', props: [{ t: 'i', v: [0, 0, 0], count: 4, deflate: true }] }])],
    ['an array that is no zlib stream', binaryFbx([{ name: 'A', props: [{ t: 'i', v: [0], raw: Uint8Array.of(1, 2, 3, 4, 5, 6, 7) }] }])],
    ['a record that ends past the file', (() => {
      const b = binaryFbx(triangleScene(true));
      new DataView(b.buffer).setUint32(27, b.length + 100, true);
      return b;
    })()],
    ['a property of unknown type', (() => {
      const b = binaryFbx([{ name: 'A', props: [{ t: 'I', v: 1 }] }, ...triangleScene(true)]);
      b[27 + 13 + 1] = 0x51; // 'Q'
      return b;
    })()],
  ])('fails on %s', (_label, bytes) => {
    expect(() => inflateFbxArrays(bytes, CEILING)).toThrow(/FBX|zlib|invalid|unexpected/i);
  });

  it('inflates into the declared buffer and never past it', () => {
    const data = zlibSync(new Uint8Array(100_000).fill(7));
    const out = new Uint8Array(100_000);
    inflateExactly(data, out);
    expect(out.every((b) => b === 7)).toBe(true);
    expect(() => inflateExactly(data, new Uint8Array(99_999))).toThrow(FbxStructureError);
  });

  it('knows a binary FBX by its magic', () => {
    expect(isBinaryFbx(binaryFbx([]))).toBe(true);
    expect(isBinaryFbx(te.encode('; FBX 7.4.0 project file\n'.padEnd(40)))).toBe(false);
  });
});
