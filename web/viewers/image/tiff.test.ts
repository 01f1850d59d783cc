import { describe, expect, it } from 'vitest';
import { makePsdHeader, makeTiff } from './fixtures/imageFixtures.mjs';
import { PSD_MAX_PIXELS, psdDeclaredSize, psdTooLarge } from './psdSize';
import { decodeTiff } from './tiff';
import { TiffStructureError, scanTiff, tagNumber, tiffCeilingMessage } from './tiffScan';

const frames = (n: number, width = 4, height = 3) => Array.from({ length: n }, () => ({ width, height }));

describe('tiffCeilingMessage', () => {
  it.each<[string, number, Array<{ width: number; height: number }>, string | null]>([
    ['no frame', 0, [], 'TIFF 解码失败（无图像帧）。'],
    ['one frame', 1, frames(1), null],
    ['50 frames', 50, frames(50), null],
    ['51 frames', 51, frames(51), 'TIFF 帧数过多（51 帧，上限 50 帧），已停止解析。'],
    ['10,000 frames, counted without sizes', 10000, [], 'TIFF 帧数过多（10000 帧，上限 50 帧），已停止解析。'],
    ['exactly 100,000,000 pixels over two frames', 2, [{ width: 10000, height: 5000 }, { width: 5000, height: 10000 }], null],
    ['one pixel more', 2, [{ width: 10000, height: 5000 }, { width: 5000, height: 10001 }], 'TIFF 总像素过大（超过 1 亿），已停止解析。'],
    ['10⁹ pixels in one frame', 1, [{ width: 40000, height: 25000 }], 'TIFF 总像素过大（超过 1 亿），已停止解析。'],
  ])('%s', (_, count, sizes, message) => {
    expect(tiffCeilingMessage(count, sizes)).toBe(message);
  });
});

describe('scanTiff', () => {
  it('counts the directories and reads their declared sizes', () => {
    const scan = scanTiff(makeTiff([{ width: 7, height: 5 }, { width: 3, height: 9 }]));
    expect(scan).toEqual({ count: 2, frames: [{ width: 7, height: 5 }, { width: 3, height: 9 }] });
  });

  it('counts 10,000 directories without reading them', () => {
    const scan = scanTiff(makeTiff(Array.from({ length: 10000 }, () => ({ width: 1, height: 1, declared: true }))));
    expect(scan.count).toBe(10000);
    expect(scan.frames).toEqual([]);
  });

  it('reads the size a huge frame declares, with no pixels behind it', () => {
    const scan = scanTiff(makeTiff([{ width: 40000, height: 25000, declared: true }]));
    expect(tiffCeilingMessage(scan.count, scan.frames)).toBe('TIFF 总像素过大（超过 1 亿），已停止解析。');
  });

  it('refuses a directory chain that loops back', () => {
    expect(() => scanTiff(makeTiff(frames(3), { loop: true }))).toThrow(TiffStructureError);
  });

  it('refuses a tag claiming more values than the file holds', () => {
    const bytes = makeTiff(frames(1));
    const view = new DataView(bytes.buffer);
    const ifd = view.getUint32(4, true);
    // The third entry (bits per sample, SHORT): claim four billion values.
    view.setUint32(ifd + 2 + 2 * 12 + 4, 0xffffffff, true);
    expect(() => scanTiff(bytes)).toThrow(/claims/);
  });

  it('refuses an absurd bit depth before the decoder allocates for it', () => {
    const bytes = makeTiff(frames(1));
    const view = new DataView(bytes.buffer);
    const ifd = view.getUint32(4, true);
    view.setUint16(ifd + 2 + 2 * 12 + 8, 60000, true);
    expect(() => scanTiff(bytes)).toThrow(/bits per pixel/);
  });

  it('refuses bytes that are not a TIFF', () => {
    expect(() => scanTiff(new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]))).toThrow(TiffStructureError);
  });
});

describe('tagNumber', () => {
  it.each<[unknown, number]>([
    [640, 640],
    [[480, 1], 480],
    [new Uint16Array([12]), 12],
    [['12'], 0],
    [undefined, 0],
    [Number.NaN, 0],
  ])('%o → %d', (value, n) => {
    expect(tagNumber(value)).toBe(n);
  });
});

describe('decodeTiff', () => {
  it('gives one frame as pixels', () => {
    const decoded = decodeTiff(makeTiff([{ width: 5, height: 2, shade: 40 }]).buffer);
    expect(decoded.kind).toBe('single');
    if (decoded.kind !== 'single') return;
    expect(decoded.frame).toMatchObject({ kind: 'rgba', width: 5, height: 2 });
    expect(decoded.frame.rgba.length).toBe(5 * 2 * 4);
    expect(Array.from(decoded.frame.rgba.slice(0, 8))).toEqual([40, 40, 40, 255, 41, 41, 41, 255]);
  });

  it('gives several frames as a source that decodes each on request', async () => {
    const decoded = decodeTiff(makeTiff([{ width: 4, height: 4 }, { width: 6, height: 2, shade: 10 }]).buffer);
    expect(decoded.kind).toBe('frames');
    if (decoded.kind !== 'frames') return;
    const { source } = decoded;
    expect(source.count).toBe(2);
    expect(source.getFrameSize(1)).toEqual({ width: 6, height: 2 });
    const frame = await source.renderFrame(1, new AbortController().signal);
    expect(frame).toMatchObject({ kind: 'rgba', width: 6, height: 2 });
    // A frame can be decoded again after its pixels were let go.
    await expect(source.renderFrame(1, new AbortController().signal)).resolves.toMatchObject({ width: 6 });
  });

  it('applies the ceilings to what the decoder read, too', () => {
    expect(() => decodeTiff(makeTiff(frames(51)).buffer)).toThrow('TIFF 帧数过多（51 帧，上限 50 帧），已停止解析。');
  });
});

describe('PSD header pre-check', () => {
  it.each<[string, Uint8Array, boolean]>([
    ['10,000 × 10,000', makePsdHeader(10000, 10000), false],
    ['10,000 × 10,001', makePsdHeader(10000, 10001), true],
    ['100,000 × 100,000', makePsdHeader(100000, 100000), true],
    ['a 25-byte header', makePsdHeader(100000, 100000).slice(0, 25), false],
    ['not a PSD', new Uint8Array(26).fill(0xff), false],
  ])('%s refused: %s', (_, bytes, refused) => {
    expect(psdTooLarge(bytes)).toBe(refused);
  });

  it('reads height before width', () => {
    expect(psdDeclaredSize(makePsdHeader(300, 200))).toEqual({ width: 300, height: 200 });
    expect(PSD_MAX_PIXELS).toBe(100_000_000);
  });
});
