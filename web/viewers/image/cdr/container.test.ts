import { describe, expect, it } from 'vitest';
import { scanCdrContainer } from './container';

/** A stored-only ZIP whose central directory names `names` (entry data left empty). */
function zip(names: string[], { cutName = false } = {}): Uint8Array {
  const enc = new TextEncoder();
  const locals: number[] = [];
  const central: number[] = [];
  const u16 = (a: number[], v: number) => a.push(v & 0xff, (v >>> 8) & 0xff);
  const u32 = (a: number[], v: number) => a.push(v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff);
  for (const name of names) {
    const bytes = Array.from(enc.encode(name));
    const offset = locals.length;
    u32(locals, 0x04034b50);
    for (let i = 0; i < 22; i++) locals.push(0);
    u16(locals, bytes.length);
    u16(locals, 0);
    locals.push(...bytes);
    u32(central, 0x02014b50);
    for (let i = 0; i < 24; i++) central.push(0);
    u16(central, bytes.length);
    u16(central, 0);
    u16(central, 0);
    for (let i = 0; i < 8; i++) central.push(0);
    u32(central, offset);
    central.push(...bytes);
  }
  const end: number[] = [];
  u32(end, 0x06054b50);
  u16(end, 0);
  u16(end, 0);
  u16(end, names.length);
  u16(end, names.length);
  u32(end, central.length);
  u32(end, locals.length);
  u16(end, 0);
  const all = [...locals, ...central, ...end];
  if (cutName) {
    // The last entry's name length claims more than the file holds.
    const at = locals.length + central.length - enc.encode(names[names.length - 1]).length - 46 + 28;
    all[at] = 0xff;
    all[at + 1] = 0xff;
  }
  return new Uint8Array(all);
}

const EMPTY = { hasColorBitmap: false, previews: [] };

describe('scanCdrContainer', () => {
  it.each([
    ['a bitmap style and previews out of order', ['content/root.dat', 'previews/page2.png', 'styles/fill1.colorbitmap', 'previews/page1.png'], { hasColorBitmap: true, previews: ['previews/page1.png', 'previews/page2.png'] }],
    ['any letter case', ['STYLES/Photo.ColorBitmap', 'Previews/PAGE1.PNG'], { hasColorBitmap: true, previews: ['Previews/PAGE1.PNG'] }],
    ['page numbers compared as numbers', ['previews/page10.png', 'previews/page9.png'], { hasColorBitmap: false, previews: ['previews/page9.png', 'previews/page10.png'] }],
    ['a style in a sub-folder, a preview of another kind', ['styles/a/b.colorbitmap', 'previews/page1.jpg', 'previews/pageX.png'], EMPTY],
  ])('%s', (_what, names, expected) => {
    expect(scanCdrContainer(zip(names))).toEqual(expected);
  });

  it('keeps what it read before a name that runs past the end', () => {
    expect(scanCdrContainer(zip(['styles/x.colorbitmap', 'previews/page1.png'], { cutName: true }))).toEqual({
      hasColorBitmap: true,
      previews: [],
    });
  });

  it.each([
    ['a RIFF drawing', new TextEncoder().encode('RIFF\x10\x00\x00\x00CDRDvrsn........')],
    ['fewer than 22 bytes', new Uint8Array([0x50, 0x4b, 3, 4])],
    ['a ZIP without its end record', zip(['styles/x.colorbitmap']).subarray(0, 60)],
    ['nothing', new Uint8Array(0)],
  ])('gives the empty result for %s', (_what, bytes) => {
    expect(scanCdrContainer(bytes)).toEqual(EMPTY);
  });
});
