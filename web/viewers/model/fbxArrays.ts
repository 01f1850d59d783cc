// Binary FBX stores its big arrays (vertices, indices, normals, UVs) zlib-compressed, and a
// compressed array of zeros inflates a thousandfold. The loader inflates whatever it meets, so
// the node tree is walked first, the arrays' declared sizes are held to a ceiling, and every
// compressed array is inflated here, through a cap, into exactly its declared size. The loader
// then reads the same file with plain arrays and never inflates anything itself.
import { Unzlib } from 'three/examples/jsm/libs/fflate.module.js';
import { formatBytes } from '../../shell/limits';
import { ViewerError } from '../common/viewerError';

const MAGIC = 'Kaydara FBX Binary  \x00';
const HEADER_LENGTH = 27;
// The loader stops reading nodes once this few bytes remain: the footer.
const FOOTER_ROOM = 176;
const MAX_DEPTH = 256;
const INFLATE_STEP = 4096;

const ELEMENT_SIZE: Readonly<Record<string, number>> = { b: 1, c: 1, i: 4, f: 4, d: 8, l: 8 };
const SCALAR_SIZE: Readonly<Record<string, number>> = { C: 1, Y: 2, I: 4, F: 4, D: 8, L: 8 };

export interface FbxArrayCeiling {
  /** Most bytes one array may declare. */
  perArray: number;
  /** Most bytes all compressed arrays together may inflate to. */
  total: number;
}

const MiB = 1024 * 1024;

/**
 * The ceiling for a file of `size` bytes: one array up to 256 MiB; all compressed arrays
 * together up to 32 times the file (a real model's arrays shrink two to five times; zeros a
 * thousand), never less than 64 MiB and never more than 1 GiB.
 */
export function fbxArrayCeiling(size: number): FbxArrayCeiling {
  return { perArray: 256 * MiB, total: Math.min(1024 * MiB, Math.max(64 * MiB, 32 * size)) };
}

export function isBinaryFbx(bytes: Uint8Array): boolean {
  if (bytes.length < HEADER_LENGTH) return false;
  for (let i = 0; i < MAGIC.length; i++) if (bytes[i] !== MAGIC.charCodeAt(i)) return false;
  return true;
}

/** A node tree the loader could not read the same way; it is refused before any inflation. */
export class FbxStructureError extends Error {
  override name = 'FbxStructureError';
}

export const FBX_SUBJECT = '该 3D 模型';

export function fbxCeilingMessage(declared: number, limit: number): string {
  return `${FBX_SUBJECT}解压后约 ${formatBytes(declared)}，超过安全上限（${formatBytes(limit)}）`;
}

interface CompressedArray {
  /** Offset of the array's three header words. */
  header: number;
  data: number;
  compressedLength: number;
  declared: number;
}

interface FbxNode {
  start: number;
  end: number;
  propsEnd: number;
  arrays: CompressedArray[];
  children: FbxNode[];
  /** Bytes the subtree grows by once its arrays are inflated. */
  growth: number;
}

/** Reads the node tree the way the loader does, with every offset checked against the buffer. */
class TreeWalk {
  private readonly view: DataView;
  private readonly wide: boolean;
  readonly top: FbxNode[] = [];
  declaredTotal = 0;

  constructor(
    private readonly bytes: Uint8Array,
    private readonly ceiling: FbxArrayCeiling,
  ) {
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    this.wide = this.view.getUint32(23, true) >= 7500;
  }

  get recordHeader(): number {
    return this.wide ? 25 : 13;
  }

  private need(at: number, n: number): void {
    if (at < 0 || at + n > this.bytes.length) throw new FbxStructureError(`FBX record runs past the end at byte ${at}`);
  }

  private word(at: number): number {
    if (!this.wide) {
      this.need(at, 4);
      return this.view.getUint32(at, true);
    }
    this.need(at, 8);
    const high = this.view.getUint32(at + 4, true);
    if (high > 0x1fffff) throw new FbxStructureError(`FBX offset out of range at byte ${at}`);
    return high * 2 ** 32 + this.view.getUint32(at, true);
  }

  walk(): void {
    let at = HEADER_LENGTH;
    while (this.bytes.length - at > FOOTER_ROOM) {
      const node = this.node(at, this.bytes.length, 0);
      if (node) this.top.push(node);
      at = node ? node.end : at + this.nullLength(at);
    }
  }

  private nullLength(at: number): number {
    const nameAt = at + (this.wide ? 24 : 12);
    this.need(nameAt, 1);
    return this.recordHeader + this.bytes[nameAt];
  }

  /** The record at `at`, or null for a null record (which the caller skips). */
  private node(at: number, limit: number, depth: number): FbxNode | null {
    if (depth > MAX_DEPTH) throw new FbxStructureError('FBX nodes nested too deep');
    const step = this.wide ? 8 : 4;
    this.need(at, this.recordHeader);
    const end = this.word(at);
    const count = this.word(at + step);
    const nameLength = this.bytes[at + 3 * step];
    this.need(at + this.recordHeader, nameLength);
    if (end === 0) return null;
    let p = at + this.recordHeader + nameLength;
    if (end < p || end > limit) throw new FbxStructureError(`FBX record at byte ${at} ends outside its parent`);
    const arrays: CompressedArray[] = [];
    let growth = 0;
    for (let i = 0; i < count; i++) {
      this.need(p, 1);
      const type = String.fromCharCode(this.bytes[p]);
      p += 1;
      const scalar = SCALAR_SIZE[type];
      if (scalar !== undefined) {
        p += scalar;
      } else if (type === 'S' || type === 'R') {
        this.need(p, 4);
        p += 4 + this.view.getUint32(p, true);
      } else if (ELEMENT_SIZE[type] !== undefined) {
        this.need(p, 12);
        const length = this.view.getUint32(p, true);
        const encoding = this.view.getUint32(p + 4, true);
        const compressedLength = this.view.getUint32(p + 8, true);
        const declared = length * ELEMENT_SIZE[type];
        if (declared > this.ceiling.perArray) throw new ViewerError(fbxCeilingMessage(declared, this.ceiling.perArray));
        if (encoding === 0) {
          // The loader reads a plain array by its length, whatever the byte count says.
          p += 12 + declared;
        } else {
          this.declaredTotal += declared;
          if (this.declaredTotal > this.ceiling.total) {
            throw new ViewerError(fbxCeilingMessage(this.declaredTotal, this.ceiling.total));
          }
          arrays.push({ header: p, data: p + 12, compressedLength, declared });
          growth += declared - compressedLength;
          p += 12 + compressedLength;
        }
      } else {
        throw new FbxStructureError(`FBX property of unknown type ${JSON.stringify(type)} at byte ${p - 1}`);
      }
      if (p > end) throw new FbxStructureError(`FBX properties run past their record at byte ${at}`);
    }
    const propsEnd = p;
    const children: FbxNode[] = [];
    while (p < end) {
      const child = this.node(p, end, depth + 1);
      if (child) {
        children.push(child);
        growth += child.growth;
        p = child.end;
      } else {
        p += this.nullLength(p);
      }
    }
    if (p !== end) throw new FbxStructureError(`FBX records overrun their parent at byte ${at}`);
    return { start: at, end, propsEnd, arrays, children, growth };
  }
}

/** Inflates `data` into `out`, which must come out exactly full; stops as soon as it would overflow. */
export function inflateExactly(data: Uint8Array, out: Uint8Array): void {
  let filled = 0;
  const inflater = new Unzlib((chunk: Uint8Array) => {
    if (filled + chunk.length > out.length) throw new FbxStructureError('FBX array inflates past its declared size');
    out.set(chunk, filled);
    filled += chunk.length;
  });
  for (let at = 0; at < data.length; at += INFLATE_STEP) {
    inflater.push(data.subarray(at, Math.min(data.length, at + INFLATE_STEP)), at + INFLATE_STEP >= data.length);
  }
  if (data.length === 0) inflater.push(data, true);
  if (filled !== out.length) throw new FbxStructureError('FBX array inflates short of its declared size');
}

/**
 * The binary FBX `bytes` with every compressed array inflated in place and stored plain (the
 * record offsets and property lengths moved to match), or `bytes` itself when nothing is
 * compressed. Fails with a `ViewerError` when an array or their sum passes `ceiling`, and with
 * an `FbxStructureError` when the tree or an array does not read as declared.
 */
export function inflateFbxArrays(bytes: Uint8Array, ceiling: FbxArrayCeiling): Uint8Array {
  const tree = new TreeWalk(bytes, ceiling);
  tree.walk();
  const growth = tree.top.reduce((sum, node) => sum + node.growth, 0);
  if (tree.declaredTotal === 0) return bytes;
  const out = new Uint8Array(bytes.length + growth);
  const outView = new DataView(out.buffer);
  const wide = tree.recordHeader === 25;
  const step = wide ? 8 : 4;
  let to = 0;
  const copy = (from: number, until: number) => {
    out.set(bytes.subarray(from, until), to);
    to += until - from;
  };
  const putWord = (at: number, value: number) => {
    if (wide) {
      outView.setUint32(at, value % 2 ** 32, true);
      outView.setUint32(at + 4, Math.floor(value / 2 ** 32), true);
    } else {
      if (value > 0xffffffff) throw new FbxStructureError('FBX grows past 32-bit offsets');
      outView.setUint32(at, value, true);
    }
  };
  const inView = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const readWord = (at: number) => (wide ? inView.getUint32(at, true) + inView.getUint32(at + 4, true) * 2 ** 32 : inView.getUint32(at, true));
  const write = (node: FbxNode) => {
    const startOut = to;
    let ownGrowth = 0;
    let from = node.start;
    for (const array of node.arrays) {
      // Up to and with the element count; then stored plain, with its true byte length.
      copy(from, array.header + 4);
      outView.setUint32(to, 0, true);
      outView.setUint32(to + 4, array.declared, true);
      to += 8;
      inflateExactly(bytes.subarray(array.data, array.data + array.compressedLength), out.subarray(to, to + array.declared));
      to += array.declared;
      from = array.data + array.compressedLength;
      ownGrowth += array.declared - array.compressedLength;
    }
    copy(from, node.propsEnd);
    from = node.propsEnd;
    for (const child of node.children) {
      copy(from, child.start);
      write(child);
      from = child.end;
    }
    copy(from, node.end);
    putWord(startOut, to);
    putWord(startOut + 2 * step, readWord(node.start + 2 * step) + ownGrowth);
  };
  let from = 0;
  for (const node of tree.top) {
    copy(from, node.start);
    write(node);
    from = node.end;
  }
  copy(from, bytes.length);
  if (to !== out.length) throw new FbxStructureError('FBX rewrite lost its place');
  return out;
}
