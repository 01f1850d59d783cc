import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { declaredImageSize, exceedsPixelCeiling, pixelCeilingMessage } from './imageHeaderSize';
import { displayedSize, readIsoImage, withoutTransforms } from './isoImage';
import { pngReachesEnd } from './sniff';

const be32 = (v: number) => [(v >>> 24) & 255, (v >>> 16) & 255, (v >>> 8) & 255, v & 255];
const le16 = (v: number) => [v & 255, v >>> 8];
const le32 = (v: number) => [v & 255, (v >>> 8) & 255, (v >>> 16) & 255, (v >>> 24) & 255];
const ascii = (s: string) => [...s].map((c) => c.charCodeAt(0));
const bytes = (...parts: number[][]) => Uint8Array.from(parts.flat());

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const chunk = (type: string, data: number[] = []) => [...be32(data.length), ...ascii(type), ...data, 0, 0, 0, 0];
const png = (w: number, h: number, ...rest: number[][]) => bytes(PNG_SIGNATURE, chunk('IHDR', [...be32(w), ...be32(h), 8, 6, 0, 0, 0]), ...rest);
const jpegSegment = (marker: number, data: number[]) => [0xff, marker, ...[(data.length + 2) >> 8, (data.length + 2) & 255], ...data];
const sof = (marker: number, w: number, h: number) => jpegSegment(marker, [8, h >> 8, h & 255, w >> 8, w & 255, 3]);
const riff = (body: number[]) => bytes(ascii('RIFF'), le32(body.length + 4), ascii('WEBP'), body);

const fixture = (name: string) => new Uint8Array(readFileSync(resolve(__dirname, 'fixtures', name)));
const corpus = (path: string) => new Uint8Array(readFileSync(resolve(__dirname, '../../../../shared/corpus', path)));

describe('declaredImageSize', () => {
  it.each<[string, Uint8Array, string, number, number]>([
    ['PNG', png(20000, 20000), 'PNG', 20000, 20000],
    ['JPEG behind a large metadata segment', bytes([0xff, 0xd8], jpegSegment(0xe1, new Array(60000).fill(0)), sof(0xc0, 640, 480)), 'JPEG', 640, 480],
    ['progressive JPEG after tables and a restart marker', bytes([0xff, 0xd8], jpegSegment(0xdb, [0, 1]), jpegSegment(0xc4, [0, 1]), [0xff, 0xff], sof(0xc2, 9000, 12000)), 'JPEG', 9000, 12000],
    ['GIF', bytes(ascii('GIF89a'), le16(30000), le16(4000), [0, 0, 0]), 'GIF', 30000, 4000],
    ['WebP, extended', riff([...ascii('VP8X'), ...le32(10), 0, 0, 0, 0, ...[0x1f, 0x4e, 0x00], ...[0x1f, 0x4e, 0x00]]), 'WebP', 20000, 20000],
    ['WebP, lossy', riff([...ascii('VP8 '), ...le32(10), 0, 0, 0, 0x9d, 0x01, 0x2a, ...le16(16383), ...le16(100), 0, 0]), 'WebP', 16383, 100],
    ['WebP, lossless', riff([...ascii('VP8L'), ...le32(5), 0x2f, ...le32(((16000 - 1) | ((8000 - 1) << 14)) >>> 0), 0]), 'WebP', 16000, 8000],
    ['BMP drawn top down', bytes(ascii('BM'), new Array(12).fill(0), le32(40), le32(12000), le32(-9000 >>> 0), le16(1), le16(24)), 'BMP', 12000, 9000],
    ['BMP with the oldest header', bytes(ascii('BM'), new Array(12).fill(0), le32(12), le16(300), le16(200), le16(1), le16(24), [0, 0]), 'BMP', 300, 200],
    ['icon holding a large PNG', bytes([0, 0, 1, 0], le16(2), [16, 16, 0, 0, 1, 0, 32, 0], le32(0), le32(38), [0, 0, 0, 0, 1, 0, 32, 0], le32(0), le32(38), [...png(15000, 15000)]), 'ICO', 15000, 15000],
    ['icon of 256 pixels', bytes([0, 0, 1, 0], le16(1), [0, 0, 0, 0, 1, 0, 32, 0], le32(0), le32(22)), 'ICO', 256, 256],
    ['AVIF made by an encoder', fixture('plain.avif'), 'AVIF', 64, 32],
    ['AVIF, coded sideways', corpus('avif/Ronda_rotate90.avif'), 'AVIF', 1920, 1080],
    ['HEIF', corpus('heic/small_heif.heif'), 'HEIC', 64, 64],
  ])('%s', (_, data, format, width, height) => {
    expect(declaredImageSize(data)).toEqual({ format, width, height });
  });

  it.each<[string, Uint8Array]>([
    ['a JPEG cut before its frame header', bytes([0xff, 0xd8], jpegSegment(0xe0, [1, 2, 3]))],
    ['a JPEG whose scan starts before any frame header', bytes([0xff, 0xd8], jpegSegment(0xda, [1, 2, 3]), sof(0xc0, 5, 5))],
    ['a PNG without its header chunk', bytes(PNG_SIGNATURE, chunk('IDAT', [1]))],
    ['an ISO file without picture boxes', bytes(be32(16), ascii('ftypavif'), be32(0))],
    ['text', bytes(ascii('hello, world'))],
  ])('gives nothing for %s', (_, data) => {
    expect(declaredImageSize(data)).toBeNull();
  });

  it('applies the ceiling of 100 megapixels and words it per format', () => {
    expect(exceedsPixelCeiling({ width: 10000, height: 10000 })).toBe(false);
    expect(exceedsPixelCeiling({ width: 10000, height: 10001 })).toBe(true);
    expect(exceedsPixelCeiling(null)).toBe(false);
    expect(pixelCeilingMessage('PNG')).toBe('PNG 尺寸过大（总像素超过 1 亿），已停止解码。');
  });
});

describe('readIsoImage', () => {
  // Made with avifenc from one 64 × 32 picture: --irot 1, --imir 1, and --irot 1 --imir 0.
  it.each<[string, number, 0 | 1 | null, number, number]>([
    ['plain.avif', 0, null, 64, 32],
    ['turned.avif', 1, null, 32, 64],
    ['mirrored.avif', 0, 1, 64, 32],
    ['turned-mirrored.avif', 1, 0, 32, 64],
  ])('%s', (name, rotation, mirror, width, height) => {
    const image = readIsoImage(fixture(name));
    expect(image).toMatchObject({ width: 64, height: 32, rotation, mirror });
    expect(displayedSize(image!)).toEqual({ width, height });
    // Without its transforms the same file reads as the plain picture.
    expect(readIsoImage(withoutTransforms(fixture(name), image!))).toMatchObject({ rotation: 0, mirror: null, transformEntries: [] });
  });

  it('finds the turn of a real sideways picture', () => {
    // Three quarter turns anticlockwise: a quarter turn clockwise.
    expect(readIsoImage(corpus('avif/Ronda_rotate90.avif'))).toMatchObject({ rotation: 3, mirror: null });
  });
});

describe('pngReachesEnd', () => {
  const whole = png(2, 2, chunk('IDAT', [1, 2, 3]), chunk('IEND'));
  it.each<[string, Uint8Array, boolean]>([
    ['a whole PNG', whole, true],
    ['a PNG with bytes after its end', bytes([...whole], new Array(500).fill(0x41)), true],
    ['a PNG cut inside its data', whole.subarray(0, whole.length - 20), false],
    ['a PNG whose chunk length runs past the file', bytes(PNG_SIGNATURE, be32(0x7fffffff), ascii('IDAT'), [1, 2, 3]), false],
  ])('%s', (_, data, ends) => {
    expect(pngReachesEnd(data)).toBe(ends);
  });
});
