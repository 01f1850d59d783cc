import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { bigTiffToClassic, isBigTiff } from './bigTiff';
import { makeBigTiff, makeTiff } from './fixtures/imageFixtures.mjs';
import { decodeTiff } from './tiff';
import { TiffStructureError, scanTiff } from './tiffScan';

function classic(bytes: Uint8Array): Uint8Array<ArrayBuffer> {
  const result = bigTiffToClassic(bytes);
  if (result.kind !== 'classic') throw new Error(`${result.count} directories`);
  return result.bytes;
}

const pixelsOf = (bytes: Uint8Array<ArrayBuffer>) => {
  const decoded = decodeTiff(bytes.buffer);
  if (decoded.kind !== 'single') throw new Error('several frames');
  return Array.from(decoded.frame.rgba);
};

describe('bigTiffToClassic', () => {
  it.each<[string, boolean]>([
    ['little-endian', false],
    ['big-endian', true],
  ])('gives a %s BigTIFF the pixels of the same classic TIFF', (_, bigEndian) => {
    const frame = { width: 5, height: 3, shade: 60 };
    const big = makeBigTiff([frame], { bigEndian });
    expect(isBigTiff(big)).toBe(true);
    const converted = classic(big);
    expect(isBigTiff(converted)).toBe(false);
    expect(scanTiff(converted)).toEqual({ count: 1, frames: [{ width: 5, height: 3 }] });
    expect(pixelsOf(converted)).toEqual(pixelsOf(makeTiff([frame])));
  });

  it('keeps every directory of the chain, in order', () => {
    const converted = classic(makeBigTiff([{ width: 4, height: 2 }, { width: 2, height: 6 }, { width: 1, height: 1 }]));
    expect(scanTiff(converted).frames).toEqual([{ width: 4, height: 2 }, { width: 2, height: 6 }, { width: 1, height: 1 }]);
  });

  it('counts directories beyond the frame ceiling without rewriting them', () => {
    const many = makeBigTiff(Array.from({ length: 60 }, () => ({ width: 1, height: 1, declared: true })));
    expect(bigTiffToClassic(many)).toEqual({ kind: 'too-many', count: 60 });
  });

  it('reads what an encoder wrote: two compressed pages of an ImageMagick BigTIFF', () => {
    const decoded = decodeTiff(classic(new Uint8Array(readFileSync(resolve(__dirname, 'fixtures/imagemagick-big.tif')))).buffer);
    expect(decoded.kind).toBe('frames');
    if (decoded.kind !== 'frames') return;
    expect([0, 1].map((i) => decoded.source.getFrameSize(i))).toEqual([{ width: 48, height: 32 }, { width: 20, height: 40 }]);
  });

  it.each<[string, Uint8Array]>([
    ['a looping directory chain', makeBigTiff([{ width: 1, height: 1 }, { width: 1, height: 1 }], { loop: true })],
    ['a first directory past the end', (() => {
      const bad = makeBigTiff([{ width: 1, height: 1 }]);
      new DataView(bad.buffer).setUint32(8, 0x7fffffff, true);
      return bad;
    })()],
    ['a value count far beyond the file', (() => {
      const bad = makeBigTiff([{ width: 1, height: 1 }]);
      // The first entry's count (tag 256, right after the directory's own count).
      const dir = new DataView(bad.buffer).getUint32(8, true);
      new DataView(bad.buffer).setUint32(dir + 8 + 4, 0x7fffffff, true);
      return bad;
    })()],
    ['8-byte offsets declared as 4', (() => {
      const bad = makeBigTiff([{ width: 1, height: 1 }]);
      bad[4] = 4;
      return bad;
    })()],
  ])('refuses %s', (_, bytes) => {
    expect(() => bigTiffToClassic(bytes)).toThrow(TiffStructureError);
  });
});
