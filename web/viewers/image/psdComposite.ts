// The flattened composite of a Photoshop file in the colour modes the PSD reader refuses
// (CMYK, Lab, duotone, multichannel), read straight from the file's image data section.
// Every offset is checked against the buffer; a damaged file throws.
import type { RgbaFrame } from './frameSource';

/** Colour modes the PSD reader (ag-psd) reads itself: bitmap, greyscale, indexed, RGB. */
const READER_MODES = new Set([0, 1, 2, 3]);

const CMYK = 4;
const MULTICHANNEL = 7;
const DUOTONE = 8;
const LAB = 9;

export class PsdCompositeError extends Error {
  override name = 'PsdCompositeError';
}

/** The colour mode a PSD header declares, or null when the bytes are not a PSD header. */
export function psdColorMode(bytes: Uint8Array): number | null {
  if (bytes.length < 26 || bytes[0] !== 0x38 || bytes[1] !== 0x42 || bytes[2] !== 0x50 || bytes[3] !== 0x53) return null;
  return (bytes[24] << 8) | bytes[25];
}

/** Whether the composite goes through this reader rather than the PSD reader. */
export function needsOwnCompositeReader(head: Uint8Array): boolean {
  const mode = psdColorMode(head);
  return mode !== null && !READER_MODES.has(mode);
}

class Cursor {
  private readonly view: DataView;
  constructor(
    readonly bytes: Uint8Array,
    public at = 0,
  ) {
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  }
  need(n: number): void {
    if (n < 0 || this.at + n > this.bytes.length) throw new PsdCompositeError('file ends inside a section');
  }
  u16(): number {
    this.need(2);
    const v = this.view.getUint16(this.at);
    this.at += 2;
    return v;
  }
  u32(): number {
    this.need(4);
    const v = this.view.getUint32(this.at);
    this.at += 4;
    return v;
  }
  /** A 64-bit length of a large-document (PSB) section; beyond 2^53 cannot fit any buffer anyway. */
  u64(): number {
    const high = this.u32();
    const low = this.u32();
    return high * 2 ** 32 + low;
  }
  skip(n: number): void {
    this.need(n);
    this.at += n;
  }
}

/** One row of PackBits data into `out` (exactly `out.length` bytes). */
function unpackRow(src: Uint8Array, from: number, to: number, out: Uint8Array): void {
  let i = from;
  let o = 0;
  while (o < out.length) {
    if (i >= to) throw new PsdCompositeError('compressed row too short');
    const n = (src[i++] << 24) >> 24;
    if (n >= 0) {
      const count = n + 1;
      if (i + count > to || o + count > out.length) throw new PsdCompositeError('literal run overflows the row');
      out.set(src.subarray(i, i + count), o);
      i += count;
      o += count;
    } else if (n !== -128) {
      const count = 1 - n;
      if (i >= to || o + count > out.length) throw new PsdCompositeError('repeat run overflows the row');
      out.fill(src[i++], o, o + count);
      o += count;
    }
  }
}

/** The planar channels of the composite, each `width * height * bytesPerSample` bytes. */
function readChannels(c: Cursor, width: number, height: number, depth: number, channels: number, large: boolean): Uint8Array[] {
  const rowBytes = width * (depth / 8);
  const compression = c.u16();
  const planes: Uint8Array[] = [];
  if (compression === 0) {
    for (let ch = 0; ch < channels; ch++) {
      c.need(rowBytes * height);
      planes.push(c.bytes.subarray(c.at, c.at + rowBytes * height));
      c.at += rowBytes * height;
    }
    return planes;
  }
  if (compression !== 1) throw new PsdCompositeError(`composite compression ${compression}`);
  const rows = channels * height;
  const lengths: number[] = new Array(rows);
  for (let r = 0; r < rows; r++) lengths[r] = large ? c.u32() : c.u16();
  const row = new Uint8Array(rowBytes);
  for (let ch = 0; ch < channels; ch++) {
    const plane = new Uint8Array(rowBytes * height);
    for (let y = 0; y < height; y++) {
      const length = lengths[ch * height + y];
      c.need(length);
      unpackRow(c.bytes, c.at, c.at + length, row);
      plane.set(row, y * rowBytes);
      c.at += length;
    }
    planes.push(plane);
  }
  return planes;
}

const clamp8 = (v: number) => (v <= 0 ? 0 : v >= 255 ? 255 : Math.round(v));

/** CIE L*a*b* (D50, as Photoshop stores it) to 8-bit sRGB. */
function labToRgb(l: number, a: number, b: number): [number, number, number] {
  const fy = (l + 16) / 116;
  const fx = fy + a / 500;
  const fz = fy - b / 200;
  const inv = (t: number) => (t ** 3 > 0.008856 ? t ** 3 : (t - 16 / 116) / 7.787);
  const x = 0.9642 * inv(fx);
  const y = inv(fy);
  const z = 0.8249 * inv(fz);
  // D50 XYZ to linear sRGB (Bradford-adapted to D65).
  const lr = 3.1339 * x - 1.6169 * y - 0.4906 * z;
  const lg = -0.9788 * x + 1.9161 * y + 0.0335 * z;
  const lb = 0.072 * x - 0.229 * y + 1.4057 * z;
  const gamma = (v: number) => 255 * (v <= 0.0031308 ? 12.92 * v : 1.055 * v ** (1 / 2.4) - 0.055);
  return [clamp8(gamma(lr)), clamp8(gamma(lg)), clamp8(gamma(lb))];
}

/**
 * Reads the composite of a PSD or PSB file in CMYK, Lab, duotone or multichannel mode as
 * RGBA. CMYK is converted without a colour profile; duotone and multichannel show their
 * first channel as grey.
 */
export function readOwnComposite(bytes: Uint8Array): RgbaFrame {
  const c = new Cursor(bytes);
  c.need(26);
  if (psdColorMode(bytes) === null) throw new PsdCompositeError('not a PSD');
  c.at = 4;
  const version = c.u16();
  if (version !== 1 && version !== 2) throw new PsdCompositeError(`version ${version}`);
  const large = version === 2;
  c.skip(6);
  const channels = c.u16();
  const height = c.u32();
  const width = c.u32();
  const depth = c.u16();
  const mode = c.u16();
  if (!(width > 0 && height > 0)) throw new PsdCompositeError('empty picture');
  if (depth !== 8 && depth !== 16) throw new PsdCompositeError(`${depth} bits per channel`);
  const needed = mode === CMYK ? 4 : mode === LAB ? 3 : mode === DUOTONE || mode === MULTICHANNEL ? 1 : 0;
  if (needed === 0) throw new PsdCompositeError(`colour mode ${mode}`);
  if (channels < needed || channels > 56) throw new PsdCompositeError(`${channels} channels`);
  // Colour mode data, image resources, layer and mask information: skipped by their lengths.
  c.skip(c.u32());
  c.skip(c.u32());
  c.skip(large ? c.u64() : c.u32());
  const planes = readChannels(c, width, height, depth, needed, large);
  const step = depth / 8;
  const pixels = width * height;
  const rgba = new Uint8ClampedArray(pixels * 4);
  const sample = (plane: Uint8Array, i: number) => plane[i * step];
  for (let i = 0, o = 0; i < pixels; i++, o += 4) {
    if (mode === CMYK) {
      // Stored inverted: 255 is no ink.
      const k = sample(planes[3], i);
      rgba[o] = (sample(planes[0], i) * k) / 255;
      rgba[o + 1] = (sample(planes[1], i) * k) / 255;
      rgba[o + 2] = (sample(planes[2], i) * k) / 255;
    } else if (mode === LAB) {
      const [r, g, b] = labToRgb((sample(planes[0], i) * 100) / 255, sample(planes[1], i) - 128, sample(planes[2], i) - 128);
      rgba[o] = r;
      rgba[o + 1] = g;
      rgba[o + 2] = b;
    } else {
      const v = sample(planes[0], i);
      rgba[o] = v;
      rgba[o + 1] = v;
      rgba[o + 2] = v;
    }
    rgba[o + 3] = 255;
  }
  return { kind: 'rgba', width, height, rgba };
}
