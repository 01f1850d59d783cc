import { cleanup, render, screen } from '@testing-library/react';
import JSZip from 'jszip';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CBZ_FAILED, CBZ_NO_PAGES, CBZ_PAGE_TOO_LARGE, CbzViewer, cbzTooManyPages, openComic } from './CbzViewer';

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function cbz(files: Record<string, string>, patch?: (z: Uint8Array) => void): Promise<File> {
  const zip = new JSZip();
  for (const [name, data] of Object.entries(files)) zip.file(name, data);
  const bytes = await zip.generateAsync({ type: 'uint8array', compression: 'STORE' });
  patch?.(bytes);
  return new File([bytes as Uint8Array<ArrayBuffer>], 'book.cbz');
}

const pages = (n: number) => Object.fromEntries(Array.from({ length: n }, (_, i) => [`p${i + 1}.jpg`, 'x']));

describe('CbzViewer', () => {
  it.each([
    ['only text and XML entries', () => cbz({ 'info.txt': 'a', 'ComicInfo.xml': '<x/>' }), CBZ_NO_PAGES],
    ['2,001 pages', () => cbz(pages(2001)), cbzTooManyPages(2001)],
    [
      'a page that declares more than 64 MiB',
      () =>
        cbz({ 'a.png': 'x', 'b.png': 'y' }, (z) => {
          const v = new DataView(z.buffer);
          for (let o = 0; o + 46 <= z.length; o++) if (v.getUint32(o, true) === 0x02014b50 && z[o + 46] === 0x62) v.setUint32(o + 24, 64 * 1024 * 1024 + 1, true);
        }),
      CBZ_PAGE_TOO_LARGE,
    ],
    [
      'a ZIP that fails the pre-scan',
      () =>
        cbz({ 'a.png': 'x' }, (z) => {
          const v = new DataView(z.buffer);
          for (let o = 0; o + 46 <= z.length; o++) if (v.getUint32(o, true) === 0x02014b50) v.setUint32(o + 24, 0xfffffff0, true);
        }),
      CBZ_FAILED,
    ],
    ['bytes that are no ZIP', async () => new File([new Uint8Array([0x50, 0x4b, 3, 4, 9, 9])], 'bad.cbz'), CBZ_FAILED],
  ])('refuses %s with its message, once', async (_label, make, text) => {
    const onBroken = vi.fn();
    render(<CbzViewer file={await make()} onBroken={onBroken} />);
    const shown = await screen.findByRole('alert');
    expect(shown.textContent).toBe(text);
    // A comic without one picture is empty, not broken.
    expect(shown.className).toBe(text === CBZ_NO_PAGES ? 'viewer-empty' : 'viewer-error');
    expect(onBroken).toHaveBeenCalledTimes(1);
  });

  it('names the page-count limit with the count found', () => {
    expect(cbzTooManyPages(2001)).toBe('该漫画包含 2001 页，超过安全上限（2000 页）。');
    expect(CBZ_PAGE_TOO_LARGE).toBe('该漫画包含单页解压后超过 64 MB 的图片，超过安全上限。');
  });

  it('accepts exactly 2,000 pages, each laid out before it is decoded', async () => {
    const source = await openComic(await cbz({ ...pages(2000), 'notes.txt': 'n' }));
    expect(source.count).toBe(2000);
    expect(source.getFrameSize(0)).toEqual({ width: 0, height: 0 });
  });

  it('refuses a page whose header declares more than 100 megapixels before the web view sees it', async () => {
    const ihdr = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52, 0, 0, 0x4e, 0x20, 0, 0, 0x4e, 0x20, 8, 6, 0, 0, 0];
    const zip = new JSZip();
    zip.file('p1.png', new Uint8Array(ihdr));
    const bytes = await zip.generateAsync({ type: 'uint8array', compression: 'STORE' });
    const urls = vi.spyOn(URL, 'createObjectURL');
    const source = await openComic(new File([bytes as Uint8Array<ArrayBuffer>], 'big.cbz'));
    await expect(source.renderFrame(0, new AbortController().signal)).rejects.toThrow('image too large');
    expect(urls).not.toHaveBeenCalled();
  });
});
