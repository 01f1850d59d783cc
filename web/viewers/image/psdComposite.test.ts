import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { makePsd, makePsdHeader } from './fixtures/imageFixtures.mjs';
import { PsdCompositeError, needsOwnCompositeReader, readOwnComposite } from './psdComposite';

const pixel = (rgba: ArrayLike<number>, i: number) => Array.from(rgba).slice(i * 4, i * 4 + 4);

describe('readOwnComposite', () => {
  // Two pixels each: the colour the file holds, and what the page shows.
  it.each<[string, Parameters<typeof makePsd>[0], number[][]]>([
    // Stored inverted: 255 is no ink.
    ['CMYK, raw', { width: 2, height: 1, mode: 4, planes: [[255, 0], [255, 255], [255, 255], [255, 255]] }, [[255, 255, 255, 255], [0, 255, 255, 255]]],
    ['CMYK, packed rows', { width: 2, height: 1, mode: 4, rle: true, planes: [[255, 255], [255, 255], [255, 0], [255, 128]] }, [[255, 255, 255, 255], [128, 128, 0, 255]]],
    ['CMYK, 16 bits', { width: 2, height: 1, mode: 4, depth: 16, planes: [[0xffff, 0x00ff], [0xffff, 0xffff], [0xffff, 0xffff], [0xffff, 0xffff]] }, [[255, 255, 255, 255], [0, 255, 255, 255]]],
    ['CMYK with an extra channel', { width: 2, height: 1, mode: 4, planes: [[255, 255], [255, 255], [255, 255], [0, 255], [9, 9]] }, [[0, 0, 0, 255], [255, 255, 255, 255]]],
    ['CMYK, large document', { width: 2, height: 1, mode: 4, rle: true, version: 2, planes: [[0, 255], [255, 255], [255, 255], [255, 255]] }, [[0, 255, 255, 255], [255, 255, 255, 255]]],
    ['Lab white and black', { width: 2, height: 1, mode: 9, planes: [[255, 0], [128, 128], [128, 128]] }, [[255, 255, 255, 255], [0, 0, 0, 255]]],
    ['duotone as grey', { width: 2, height: 1, mode: 8, rle: true, planes: [[10, 200]] }, [[10, 10, 10, 255], [200, 200, 200, 255]]],
  ])('%s', (_, spec, expected) => {
    const frame = readOwnComposite(makePsd(spec));
    expect([frame.width, frame.height]).toEqual([spec.width, spec.height]);
    expected.forEach((rgba, i) => expect(pixel(frame.rgba, i)).toEqual(rgba));
  });

  it('reads a row longer than one packed run', () => {
    const width = 300;
    const planes = [0, 1, 2, 3].map((c) => Array.from({ length: width * 2 }, (_, i) => (c === 0 ? (i % width) & 255 : 255)));
    const frame = readOwnComposite(makePsd({ width, height: 2, mode: 4, rle: true, planes }));
    expect(pixel(frame.rgba, 299)).toEqual([299 & 255, 255, 255, 255]);
    expect(pixel(frame.rgba, 300 + 7)).toEqual([7, 255, 255, 255]);
  });

  const cmyk = makePsd({ width: 4, height: 4, mode: 4, rle: true, planes: [0, 1, 2, 3].map(() => new Array(16).fill(200)) });
  it.each<[string, Uint8Array]>([
    ['cut inside the pixels', cmyk.subarray(0, cmyk.length - 3)],
    ['cut inside the row lengths', cmyk.subarray(0, 50)],
    ['only a header', makePsdHeader(4, 4).map((b, i) => (i === 25 ? 4 : b))],
    ['a layer section longer than the file', (() => {
      const bad = cmyk.slice();
      new DataView(bad.buffer).setUint32(34, 0xc03a);
      return bad;
    })()],
    ['compressed with ZIP', (() => {
      const bad = cmyk.slice();
      new DataView(bad.buffer).setUint16(38, 2);
      return bad;
    })()],
    ['32 bits per channel', (() => {
      const bad = cmyk.slice();
      new DataView(bad.buffer).setUint16(22, 32);
      return bad;
    })()],
  ])('refuses a file %s', (_, bytes) => {
    expect(() => readOwnComposite(bytes)).toThrow(PsdCompositeError);
  });

  it('routes only the colour modes the PSD reader refuses', () => {
    const withMode = (mode: number) => makePsdHeader(1, 1).map((b, i) => (i === 25 ? mode : b));
    expect([0, 1, 2, 3, 4, 7, 8, 9].map((m) => needsOwnCompositeReader(withMode(m)))).toEqual([false, false, false, false, true, true, true, true]);
    expect(needsOwnCompositeReader(new Uint8Array(26))).toBe(false);
  });

  const layered = resolve(__dirname, '../../../../shared/corpus/psd/layers.psd');
  it('reads the composite of a layered CMYK drawing', () => {
    const frame = readOwnComposite(new Uint8Array(readFileSync(layered)));
    expect([frame.width, frame.height]).toEqual([500, 500]);
    // Not one flat colour: the layers' text shows in the composite.
    const seen = new Set<number>();
    for (let i = 0; i < frame.rgba.length; i += 4 * 97) seen.add((frame.rgba[i] << 16) | (frame.rgba[i + 1] << 8) | frame.rgba[i + 2]);
    expect(seen.size).toBeGreaterThan(2);
  });
});
