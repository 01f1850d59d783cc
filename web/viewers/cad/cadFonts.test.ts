import { Font, Glyph, Path, parse } from 'opentype.js';
import { describe, expect, it } from 'vitest';
import { prepareFont } from './cadFonts';

function square(x0: number, y0: number, x1: number, y1: number): Path {
  const path = new Path();
  path.moveTo(x0, y0);
  path.lineTo(x1, y0);
  path.lineTo(x1, y1);
  path.lineTo(x0, y1);
  path.close();
  return path;
}

/** A small font with CFF outlines, written and read back as the real asset is. */
function cffFont() {
  const glyphs = [
    new Glyph({ name: '.notdef', advanceWidth: 500, path: new Path() }),
    new Glyph({ name: 'uni56FE', unicode: 0x56fe, advanceWidth: 1000, path: square(50, -80, 950, 820) }),
    new Glyph({ name: 'A', unicode: 0x41, advanceWidth: 600, path: square(10, 0, 590, 700) }),
  ];
  const font = new Font({ familyName: 'Probe', styleName: 'Regular', unitsPerEm: 1000, ascender: 880, descender: -120, glyphs });
  return parse(font.toArrayBuffer()) as unknown as {
    glyphs: { glyphs: Record<string, unknown>; length: number; get(i: number): Record<string, unknown> };
  };
}

describe('prepareFont', () => {
  it('loads every glyph so the glyph table can be walked as it is', () => {
    const font = cffFont();
    prepareFont(font as never);
    const unicodes = Object.values(font.glyphs.glyphs)
      .map((g) => (g as { unicode?: number }).unicode)
      .filter((u) => u !== undefined);
    expect(unicodes.sort((a, b) => a! - b!)).toEqual([0x41, 0x56fe]);
  });

  it.each([
    [0x56fe, { xMin: 50, yMin: -80, xMax: 950, yMax: 820 }],
    [0x41, { xMin: 10, yMin: 0, xMax: 590, yMax: 700 }],
  ])('outline glyph U+%s gets its bounds from the outline', (unicode, bounds) => {
    const font = cffFont();
    prepareFont(font as never);
    const glyph = Object.values(font.glyphs.glyphs).find((g) => (g as { unicode?: number }).unicode === unicode) as Record<string, number>;
    expect({ xMin: glyph.xMin, yMin: glyph.yMin, xMax: glyph.xMax, yMax: glyph.yMax }).toEqual(bounds);
  });
});
