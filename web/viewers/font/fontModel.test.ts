import { parse } from 'opentype.js';
import { woff2Encode } from 'woff-lib/woff2/encode';
import { describe, expect, it } from 'vitest';
import { makeFont } from './fixtures/makeFont';
import { FontTooLarge, checkWoffSizes, decompressWoff2, fontHeading, glyphCountText, isWoff2, placeLine, woff2Sizes } from './fontModel';

describe('WOFF2', () => {
  it('decodes to a font with the same name and glyph count as the one it came from', async () => {
    const plain = makeFont();
    const woff2 = woff2Encode(plain);
    expect(isWoff2(woff2)).toBe(true);
    const fromPlain = parse(plain);
    const fromWoff2 = parse(await decompressWoff2(woff2));
    expect(fontHeading(fromWoff2, 'x.woff2')).toBe(fontHeading(fromPlain, 'x.otf'));
    expect(fontHeading(fromWoff2, 'x.woff2')).toBe('Velarix Probe Regular');
    expect(glyphCountText(fromWoff2)).toBe('字形数: 7');
    expect(glyphCountText(fromPlain)).toBe('字形数: 7');
    expect(fromWoff2.getAdvanceWidth('ABC', 100)).toBe(fromPlain.getAdvanceWidth('ABC', 100));
  });

  it('reads the sizes the directory declares', () => {
    const woff2 = woff2Encode(makeFont());
    const sizes = woff2Sizes(woff2);
    expect(sizes.font).toBeGreaterThan(0);
    expect(sizes.compressedOffset + sizes.compressedLength).toBeLessThanOrEqual(woff2.length);
  });

  it.each([
    ['a table declared at 100 MB', [10 | (3 << 6), 0x82, 0xa0, 0x80, 0x80, 0x00]],
    ['a transformed glyf whose stream is 100 MB', [10, 0x81, 0x00, 0x82, 0xa0, 0x80, 0x80, 0x00]],
  ])('refuses %s before decoding', async (_name, directory) => {
    const bytes = new Uint8Array(64);
    bytes.set([0x77, 0x4f, 0x46, 0x32, 0, 1, 0, 0, 0, 0, 0, 64, 0, 1]);
    bytes.set(directory, 48);
    await expect(decompressWoff2(bytes)).rejects.toBeInstanceOf(FontTooLarge);
  });

  it.each([
    ['a truncated directory', [0x77, 0x4f, 0x46, 0x32, 0, 1, 0, 0, 0, 0, 0, 50, 0, 9], 50],
    ['a collection flavour', [0x77, 0x4f, 0x46, 0x32, 0x74, 0x74, 0x63, 0x66, 0, 0, 0, 64, 0, 1], 64],
  ])('rejects %s', async (_name, head, length) => {
    const bytes = new Uint8Array(length);
    bytes.set(head);
    await expect(decompressWoff2(bytes)).rejects.toThrow();
  });
});

describe('WOFF sizes', () => {
  it('refuses tables that would inflate past the limit and passes honest ones', () => {
    const woff = new Uint8Array(64);
    const view = new DataView(woff.buffer);
    woff.set([0x77, 0x4f, 0x46, 0x46]);
    view.setUint16(12, 1);
    view.setUint32(16, 1000);
    view.setUint32(44 + 12, 900);
    expect(() => checkWoffSizes(woff)).not.toThrow();
    view.setUint32(44 + 12, 0xfffffff0);
    expect(() => checkWoffSizes(woff)).toThrow(FontTooLarge);
  });
});

describe('isWoff2', () => {
  it.each([
    ['wOF2', [0x77, 0x4f, 0x46, 0x32], true],
    ['wOFF', [0x77, 0x4f, 0x46, 0x46], false],
    ['three bytes', [0x77, 0x4f, 0x46], false],
    ['TrueType', [0, 1, 0, 0], false],
  ])('%s', (_name, bytes, expected) => {
    expect(isWoff2(Uint8Array.from(bytes))).toBe(expected);
  });
});

describe('heading', () => {
  it('falls back to the file name when the naming table has no full name', () => {
    const font = parse(makeFont());
    font.names = {};
    expect(fontHeading(font, 'bare.ttf')).toBe('bare.ttf');
  });
});

describe('sample line placement', () => {
  it('fills the width between the margins on a tall, narrow canvas', () => {
    const p = placeLine(200, 1000, 0.5, 10);
    expect(p).toEqual({ x: 10, baseline: 500, size: 18 });
    expect(p.x + p.size * 10).toBe(200 - 10);
  });

  it('is capped at 0.24 of the height on a wide canvas', () => {
    const p = placeLine(2000, 100, 0.2, 5);
    expect(p).toEqual({ x: 100, baseline: 20, size: 24 });
    expect(p.x + p.size * 5).toBeLessThan(2000 - 100);
  });

  it('uses 0.12 of the height for a line without advance, never below 1', () => {
    expect(placeLine(500, 300, 0.8, 0).size).toBeCloseTo(36);
    expect(placeLine(1, 1, 0.8, 1000).size).toBe(1);
  });
});
