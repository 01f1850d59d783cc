import { describe, expect, it } from 'vitest';
import { compatibleBrands, imagePathFor, pngHasEnd, rerouteFor, sniffImageKind, type SniffedKind } from './sniff';

const bytes = (...parts: Array<number[] | string>) =>
  new Uint8Array(parts.flatMap((p) => (typeof p === 'string' ? [...p].map((c) => c.charCodeAt(0)) : p)));
const ftyp = (major: string, ...compatible: string[]) => {
  const size = 16 + 4 * compatible.length;
  return bytes([0, 0, 0, size], 'ftyp', major, [0, 0, 0, 0], ...compatible);
};

describe('sniffImageKind', () => {
  it.each<[string, Uint8Array, SniffedKind | null]>([
    ['PSD', bytes('8BPS', [0, 1]), 'psd'],
    ['little-endian TIFF', bytes([0x49, 0x49, 0x2a, 0x00]), 'tiff'],
    ['big-endian TIFF', bytes([0x4d, 0x4d, 0x00, 0x2a]), 'tiff'],
    ['BigTIFF', bytes([0x49, 0x49, 0x2b, 0x00]), 'tiff'],
    ['BigTIFF, Motorola order', bytes([0x4d, 0x4d, 0x00, 0x2b]), 'tiff'],
    ['TIFF with the wrong magic', bytes([0x49, 0x49, 0x2c, 0x00]), null],
    ...(['heic', 'heix', 'hevc', 'hevx', 'mif1', 'msf1', 'HEIC'].map((b) => [`ftyp ${b}`, ftyp(b), 'heic'] as [string, Uint8Array, SniffedKind])),
    ['ftyp avif', ftyp('avif'), null],
    ['ftyp isom (a video)', ftyp('isom'), null],
    ['ftyp cut short', bytes([0, 0, 0, 24], 'ftyphei'), null],
    ['PNG', bytes([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a]), 'bitmap'],
    ['JPEG', bytes([0xff, 0xd8, 0xff, 0xe0]), 'bitmap'],
    ['GIF', bytes('GIF89a'), 'bitmap'],
    ['WebP (shown by the web view, not classified)', bytes('RIFF', [0, 0, 0, 0], 'WEBP'), null],
    ['empty', new Uint8Array(0), null],
    ['three bytes of a signature', bytes('8BP'), null],
  ])('%s', (_, head, kind) => {
    expect(sniffImageKind(head)).toBe(kind);
  });
});

describe('rerouteFor', () => {
  it.each<[string, Uint8Array, string | null]>([
    ['a PSD under a browser name', bytes('8BPS', [0, 1, 0, 0, 0, 0, 0, 0, 0, 3]), 'psd'],
    ['a TIFF', bytes([0x4d, 0x4d, 0x00, 0x2a, 0, 0, 0, 8]), 'tiff'],
    ['a HEIC', ftyp('heic', 'mif1', 'heic'), 'heic'],
    ['a generic HEIF brand listing AVIF stays with the web view', ftyp('mif1', 'avif', 'miaf'), null],
    ['a generic sequence brand listing avis stays too', ftyp('msf1', 'avis'), null],
    ['a generic HEIF brand listing only HEIC goes to the converter', ftyp('mif1', 'heic'), 'heic'],
    ['a PNG stays', bytes([0x89, 0x50, 0x4e, 0x47]), null],
    ['a placeable WMF under a browser name', bytes([0xd7, 0xcd, 0xc6, 0x9a, 0, 0]), 'metafile'],
    ['a standard WMF (version 1)', bytes([2, 0, 9, 0, 0, 1, 0, 0]), 'metafile'],
    ['an EMF', new Uint8Array([1, 0, 0, 0, 0x6c, 0, 0, 0, ...new Uint8Array(32), ...bytes(' EMF')]), 'metafile'],
    ['a WMF-like header of another version stays', bytes([1, 0, 9, 0, 0, 2, 0, 0]), null],
  ])('%s', (_, head, path) => {
    expect(rerouteFor(head)).toBe(path);
  });

  it('reads compatible brands only inside the box', () => {
    const head = new Uint8Array([...ftyp('mif1', 'heic'), ...bytes('avif')]);
    expect(compatibleBrands(head)).toEqual(['heic']);
    expect(rerouteFor(head)).toBe('heic');
  });
});

describe('imagePathFor', () => {
  it.each([
    ['scan.TIF', 'tiff'],
    ['scan.tiff', 'tiff'],
    ['photo.heic', 'heic'],
    ['photo.HEIF', 'heic'],
    ['art.psd', 'psd'],
    ['logo.ai', 'illustrator'],
    ['drawing.cdr', 'coreldraw'],
    ['icon.svgz', 'svgz'],
    ['clip.wmf', 'metafile'],
    ['chart.EMF', 'metafile'],
    ['chart.emz', 'metafile'],
    ['clip.wmz', 'metafile'],
    ['icon.svg', 'browser'],
    ['photo.avif', 'browser'],
    ['archive.tar.png', 'browser'],
    ['README', 'browser'],
  ])('%s → %s', (name, path) => {
    expect(imagePathFor(name)).toBe(path);
  });
});

describe('pngHasEnd', () => {
  const iend = [0, 0, 0, 0, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82];
  it.each<[string, number[], boolean]>([
    ['ends with IEND', [1, 2, 3, ...iend], true],
    ['IEND followed by a few stray bytes', [...iend, 0, 0, 0], true],
    ['cut inside the chunk name', iend.slice(0, 6), false],
    ['no IEND at all', [0x49, 0x44, 0x41, 0x54, 9, 9, 9], false],
    ['nothing', [], false],
  ])('%s', (_, tail, complete) => {
    expect(pngHasEnd(new Uint8Array(tail))).toBe(complete);
  });
});
