import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeBigTiff, makePsd, makePsdHeader, makeTiff } from './fixtures/imageFixtures.mjs';
import { ImageViewer } from './ImageViewer';

const readPsdComposite = vi.fn(() => document.createElement('canvas'));
vi.mock('./psd', () => ({ readPsdComposite }));
vi.mock('./canvasPng', () => ({ canvasToPng: vi.fn(async () => new Blob(['png'], { type: 'image/png' })) }));
const decodeHeic = vi.fn<(blob: Blob) => Promise<Blob>>();
vi.mock('./heicRuntime', () => ({ decodeHeic: (blob: Blob) => decodeHeic(blob) }));
const decodeTiffSpy = vi.fn();
vi.mock('./tiff', async (importOriginal) => {
  const real = await importOriginal<typeof import('./tiff')>();
  return {
    ...real,
    decodeTiff: (buffer: ArrayBuffer) => {
      decodeTiffSpy();
      return real.decodeTiff(buffer);
    },
  };
});

const settle = () => act(() => new Promise((r) => setTimeout(r, 30)));

let made: Blob[] = [];
let revoked: string[] = [];
beforeEach(() => {
  made = [];
  revoked = [];
  URL.createObjectURL = vi.fn((blob: Blob) => `blob:${made.push(blob)}`);
  URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url));
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  readPsdComposite.mockClear();
  decodeHeic.mockReset();
  decodeTiffSpy.mockClear();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

const PNG_START = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13];
const PNG_END = [0, 0, 0, 0, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82];
const PNG = new Uint8Array([...PNG_START, ...new Array(100).fill(7), ...PNG_END]);
const file = (parts: BlobPart[], name: string) => new File(parts, name);

/** An ISO picture file of one brand whose only item property declares `width` × `height`. */
function isoPicture(brand: string, width: number, height: number): Uint8Array<ArrayBuffer> {
  const be32 = (v: number) => [(v >>> 24) & 255, (v >>> 16) & 255, (v >>> 8) & 255, v & 255];
  const box = (type: string, ...content: number[][]) => {
    const body = content.flat();
    return [...be32(body.length + 8), ...[...type].map((c) => c.charCodeAt(0)), ...body];
  };
  const ascii = (t: string) => [...t].map((c) => c.charCodeAt(0));
  const ispe = box('ispe', [0, 0, 0, 0], be32(width), be32(height));
  return new Uint8Array([...box('ftyp', ascii(brand), be32(0), ascii('mif1')), ...box('meta', [0, 0, 0, 0], box('iprp', box('ipco', ispe)))]);
}

async function open(f: File) {
  const onBroken = vi.fn();
  const view = render(<ImageViewer file={f} onBroken={onBroken} />);
  expect(screen.getByText('加载中…').className).toBe('viewer-loading');
  await waitFor(() => expect(screen.queryByText('加载中…')).toBeNull(), { timeout: 5000 });
  await settle();
  return { onBroken, view };
}

describe('ImageViewer', () => {
  it('shows a browser picture from an object URL of the file, sized by its natural size', async () => {
    const f = file([PNG], 'photo.png');
    const { onBroken } = await open(f);
    const img = screen.getByTestId('image-preview') as HTMLImageElement;
    expect(img.getAttribute('src')).toBe('blob:1');
    expect(made[0]).toBe(f);
    expect(img.alt).toBe('photo.png');
    expect(img.draggable).toBe(false);
    Object.defineProperty(img, 'naturalWidth', { value: 640 });
    Object.defineProperty(img, 'naturalHeight', { value: 480 });
    fireEvent.load(img);
    expect(img.style.width).toBe('640px');
    expect(img.style.maxWidth).toBe('none');
    expect(img.closest('[data-testid=image-content]')?.className).toBe('canvas-content');
    expect(img.closest('[data-testid=image-canvas]')?.className).toBe('canvas-viewport');
    expect(img.closest('[data-testid=image-zoom-stage]')?.className).toBe('zoom-stage');
    expect(onBroken).not.toHaveBeenCalled();
  });

  it('refuses a PNG cut off before its end, which the web view would show half-drawn', async () => {
    const { onBroken } = await open(file([PNG.slice(0, 60)], 'cut.png'));
    expect(screen.getByRole('alert').textContent).toBe('无法显示该图片（文件可能已损坏或格式不受支持）。');
    expect(onBroken).toHaveBeenCalledTimes(1);
    expect(made).toEqual([]);
  });

  it.each<[string, number, boolean]>([
    ['a few bytes after its end', 10, true],
    ['more after its end than the tail that is read', 5000, true],
  ])('shows a PNG with %s', async (_, extra, shown) => {
    const chunk = (type: string, data: number[]) => [0, 0, 0, data.length, ...[...type].map((c) => c.charCodeAt(0)), ...data, 0, 0, 0, 0];
    const ihdr = [0, 0, 0, 2, 0, 0, 0, 2, 8, 6, 0, 0, 0];
    const whole = new Uint8Array([...PNG_START.slice(0, 8), ...chunk('IHDR', ihdr), ...chunk('IDAT', new Array(30).fill(1)), ...chunk('IEND', []), ...new Array(extra).fill(0x41)]);
    const { onBroken } = await open(file([whole], 'tail.png'));
    expect(screen.queryByTestId('image-preview') !== null).toBe(shown);
    expect(onBroken).not.toHaveBeenCalled();
  });

  it.each<[string, Uint8Array<ArrayBuffer>, string]>([
    ['photo.png', new Uint8Array([...PNG_START.slice(0, 12), 0x49, 0x48, 0x44, 0x52, 0, 0, 0x4e, 0x20, 0, 0, 0x4e, 0x20, 8, 6, 0, 0, 0]), 'PNG 尺寸过大（总像素超过 1 亿），已停止解码。'],
    ['photo.gif', new Uint8Array([0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x30, 0x75, 0x30, 0x75, 0]), 'GIF 尺寸过大（总像素超过 1 亿），已停止解码。'],
    // A HEIC's size is read before the converter is loaded.
    ['photo.heic', isoPicture('heic', 20000, 20000), 'HEIC 尺寸过大（总像素超过 1 亿），已停止解码。'],
    ['photo.avif', isoPicture('avif', 12000, 9000), 'AVIF 尺寸过大（总像素超过 1 亿），已停止解码。'],
  ])('stops %s at the pixel ceiling before anything decodes it', async (name, bytes, message) => {
    const { onBroken } = await open(file([bytes], name));
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(made).toEqual([]);
    expect(decodeHeic).not.toHaveBeenCalled();
    expect(onBroken).toHaveBeenCalledTimes(1);
  });

  it('types SVG text as SVG, so the image element shows it (and never runs it)', async () => {
    await open(file(['<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>'], 'icon.svg'));
    expect(made[0].type).toBe('image/svg+xml');
    expect(screen.getByTestId('image-preview').tagName).toBe('IMG');
  });

  it.each([
    ['photo.avif', '您的浏览器不支持 AVIF，请使用 Chrome/Edge 新版。'],
    ['PHOTO.AVIF', '您的浏览器不支持 AVIF，请使用 Chrome/Edge 新版。'],
    ['broken.png', '无法显示该图片（文件可能已损坏或格式不受支持）。'],
    ['old.ai', '无法解析该 AI 文件（非 PDF/SVG 兼容格式）。'],
  ])('when the image element refuses %s it says why, once', async (name, message) => {
    const { onBroken } = await open(file(['<svg'], name));
    const img = screen.getByTestId('image-preview');
    fireEvent.error(img);
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(screen.getByRole('alert').closest('.zoom-stage')?.querySelector('.zoom-fit')).not.toBeNull();
    expect(onBroken).toHaveBeenCalledTimes(1);
  });

  it('sends a PSD named .png through the PSD reader, never to the web view', async () => {
    const { onBroken } = await open(file([makePsdHeader(20, 10)], 'misnamed.png'));
    expect(readPsdComposite).toHaveBeenCalledTimes(1);
    expect(made[0].type).toBe('image/png');
    expect(screen.getByTestId('image-preview').getAttribute('src')).toBe('blob:1');
    expect(onBroken).not.toHaveBeenCalled();
  });

  it.each([
    ['art.psd', makePsdHeader(10000, 10001)],
    ['art.png', makePsdHeader(100000, 100000)],
  ])('stops %s at the pixel ceiling before the reader is loaded', async (name, header) => {
    const { onBroken } = await open(file([header], name));
    expect(screen.getByRole('alert').textContent).toBe('PSD 尺寸过大（总像素超过 1 亿），已停止解码。');
    expect(readPsdComposite).not.toHaveBeenCalled();
    expect(onBroken).toHaveBeenCalledTimes(1);
  });

  it('reports a PSD the reader cannot read', async () => {
    readPsdComposite.mockImplementationOnce(() => {
      throw new Error('Color mode not supported');
    });
    await open(file([makePsdHeader(10000, 10000)], 'cmyk.psd'));
    expect(screen.getByRole('alert').textContent).toBe('无法解析 PSD 文件（可能为 CMYK/16bit 等暂不支持的颜色模式）。');
  });

  it('reads the composite of a CMYK PSD itself, and reports a damaged one', async () => {
    const drawn = vi.fn();
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation((() => ({ putImageData: drawn })) as never);
    vi.stubGlobal('ImageData', class {
      constructor(
        readonly data: Uint8ClampedArray,
        readonly width: number,
      ) {}
    });
    const planes = [[255, 0], [255, 255], [255, 255], [255, 255]];
    const cmyk = makePsd({ width: 2, height: 1, mode: 4, planes });
    const first = await open(file([cmyk], 'layers.psd'));
    expect(readPsdComposite).not.toHaveBeenCalled();
    expect(drawn).toHaveBeenCalledTimes(1);
    expect(made[0].type).toBe('image/png');
    expect(first.onBroken).not.toHaveBeenCalled();
    first.view.unmount();

    const { onBroken } = await open(file([cmyk.subarray(0, cmyk.length - 2)], 'cut.psd'));
    expect(screen.getByRole('alert').textContent).toBe('无法解析 PSD 文件（可能为 CMYK/16bit 等暂不支持的颜色模式）。');
    expect(onBroken).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['51 frames', makeTiff(Array.from({ length: 51 }, () => ({ width: 2, height: 2 }))), 'TIFF 帧数过多（51 帧，上限 50 帧），已停止解析。'],
    ['10⁹ pixels', makeTiff([{ width: 40000, height: 25000, declared: true }]), 'TIFF 总像素过大（超过 1 亿），已停止解析。'],
    ['a looping directory chain', makeTiff([{ width: 2, height: 2 }, { width: 2, height: 2 }], { loop: true }), 'TIFF 首帧解析失败。'],
    ['no TIFF at all', new Uint8Array([1, 2, 3]), 'TIFF 首帧解析失败。'],
  ])('stops a TIFF with %s before any pixel is decoded', async (_, bytes, message) => {
    const { onBroken } = await open(file([bytes], 'scan.tif'));
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(decodeTiffSpy).not.toHaveBeenCalled();
    expect(onBroken).toHaveBeenCalledTimes(1);
  });

  it('reads a BigTIFF: its frames show, and its directories count against the ceiling', async () => {
    await open(file([makeBigTiff([{ width: 30, height: 20 }, { width: 10, height: 40 }])], 'big.tif'));
    expect((await screen.findByTestId('tiff-frame-1', undefined, { timeout: 5000 })).style.height).toBe('40px');
    cleanup();
    const { onBroken } = await open(file([makeBigTiff(Array.from({ length: 60 }, () => ({ width: 1, height: 1, declared: true })))], 'many.tif'));
    expect(screen.getByRole('alert').textContent).toBe('TIFF 帧数过多（60 帧，上限 50 帧），已停止解析。');
    expect(onBroken).toHaveBeenCalledTimes(1);
  });

  it('shows several TIFF frames in the continuous viewer', async () => {
    await open(file([makeTiff([{ width: 30, height: 20 }, { width: 10, height: 40 }])], 'pages.tiff'));
    expect((await screen.findByTestId('tiff-frame-1', undefined, { timeout: 5000 })).style.height).toBe('40px');
    expect(screen.getByTestId('tiff-frame-0').closest('.continuous-image-viewer')).not.toBeNull();
  });

  it('shows the converted JPEG of a HEIC, and the HEIC message when conversion fails', async () => {
    const jpeg = new Blob(['jpeg'], { type: 'image/jpeg' });
    decodeHeic.mockResolvedValueOnce(jpeg);
    const heic = file(['heic'], 'photo.heic');
    const first = await open(heic);
    expect(decodeHeic).toHaveBeenCalledWith(heic);
    expect(made[0]).toBe(jpeg);
    first.view.unmount();
    expect(revoked).toEqual(['blob:1']);

    decodeHeic.mockRejectedValueOnce(new Error('HEIC_DECODE_TIMEOUT'));
    const { onBroken } = await open(file(['heic'], 'photo.heif'));
    expect(screen.getByRole('alert').textContent).toBe('无法解析 HEIC 图片（文件可能损坏或不受支持）。可尝试重新选择文件。');
    expect(onBroken).toHaveBeenCalledTimes(1);
  });

  it('reroutes a HEIC under a browser name by its brand', async () => {
    decodeHeic.mockResolvedValueOnce(new Blob(['jpeg']));
    const ftyp = new Uint8Array([0, 0, 0, 24, ...new TextEncoder().encode('ftypheic\0\0\0\0mif1heic')]);
    await open(file([ftyp], 'photo.jpg'));
    expect(decodeHeic).toHaveBeenCalledTimes(1);
  });

  it('shows an Illustrator file that is not PDF as SVG', async () => {
    await open(file(['<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg"/>'], 'logo.ai'));
    expect(made[0].type).toBe('image/svg+xml');
  });

  it('gives the old picture back when the file changes', async () => {
    const { view } = await open(file([PNG], 'a.png'));
    view.rerender(<ImageViewer file={file([PNG], 'b.png')} />);
    await waitFor(() => expect(screen.getByTestId('image-preview').getAttribute('src')).toBe('blob:2'), { timeout: 5000 });
    expect(revoked).toEqual(['blob:1']);
    expect(screen.getByTestId('image-preview').getAttribute('src')).toBe('blob:2');
  });

  it('leaves a CorelDRAW file to its own path', async () => {
    await open(file(['RIFF'], 'drawing.cdr'));
    expect(screen.getByRole('alert').textContent).toBe('CorelDRAW 解析失败，请重试或更换文件。');
  });
});
