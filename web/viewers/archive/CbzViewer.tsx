import { useCallback, type ReactNode } from 'react';
import type JSZip from 'jszip';
import {
  ContinuousImageViewer,
  assertZipWithinLimits,
  declaredImageSize,
  exceedsPixelCeiling,
  type FrameResult,
  type FrameSource,
  type ViewerProps,
} from '../../shell/kit';
import { useViewerLoad } from '../common/useViewerLoad';
import { ViewerFrame } from '../common/ViewerFrame';
import { EmptyDocument, ViewerError } from '../common/viewerError';
import { MAX_COMIC_PAGES, MAX_PAGE_BYTES, MAX_PAGE_PIXELS, comicPages } from './comicPages';
import { readEntryCapped, type StreamableEntry } from '../common/readEntryCapped';
import { declaredSize } from './ZipViewer';

export const CBZ_FAILED = '无法解析此 CBZ 文件（可能已损坏）。';
export const CBZ_NO_PAGES = '压缩包内没有可预览的图片。';
export const cbzTooManyPages = (count: number) => `该漫画包含 ${count} 页，超过安全上限（${MAX_COMIC_PAGES} 页）。`;
export const CBZ_PAGE_TOO_LARGE = `该漫画包含单页解压后超过 ${MAX_PAGE_BYTES / 1024 / 1024} MB 的图片，超过安全上限。`;
const TEXT_LOADING = '正在解析漫画包…';

const MIME: Record<string, string> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  webp: 'image/webp',
  gif: 'image/gif',
  bmp: 'image/bmp',
  avif: 'image/avif',
};

function naturalSize(url: string): Promise<{ width: number; height: number }> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve({ width: img.naturalWidth, height: img.naturalHeight });
    img.onerror = () => reject(new Error('image decode failed'));
    img.src = url;
  });
}

/** Pages of a comic book for the multi-frame viewer; sizes are learned only by decoding. */
export function comicFrameSource(pages: JSZip.JSZipObject[]): FrameSource {
  return {
    count: pages.length,
    getFrameSize: () => ({ width: 0, height: 0 }),
    async renderFrame(index: number): Promise<FrameResult> {
      const page = pages[index];
      const declared = declaredSize(page);
      if (declared > MAX_PAGE_BYTES) throw new Error('image too large');
      // Capped on the bytes produced: a page that lies about its size stops at the ceiling.
      const bytes = await readEntryCapped(page as unknown as StreamableEntry, MAX_PAGE_BYTES, declared).catch(() => {
        throw new Error('image too large');
      });
      // The header's size is judged before the web view decodes anything.
      if (exceedsPixelCeiling(declaredImageSize(bytes))) throw new Error('image too large');
      const ext = page.name.slice(page.name.lastIndexOf('.') + 1).toLowerCase();
      const url = URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: MIME[ext] ?? '' }));
      let size: { width: number; height: number };
      try {
        size = await naturalSize(url);
      } catch (error) {
        URL.revokeObjectURL(url);
        throw error;
      }
      if (size.width * size.height > MAX_PAGE_PIXELS) {
        URL.revokeObjectURL(url);
        throw new Error('image too large');
      }
      return { kind: 'url', url, width: size.width, height: size.height };
    },
  };
}

export async function openComic(file: File): Promise<FrameSource> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  assertZipWithinLimits(bytes, '该漫画包');
  const { default: JSZipLib } = await import('jszip');
  const zip = await JSZipLib.loadAsync(bytes);
  const pages = comicPages(Object.values(zip.files));
  if (pages.length === 0) throw new EmptyDocument(CBZ_NO_PAGES);
  if (pages.length > MAX_COMIC_PAGES) throw new ViewerError(cbzTooManyPages(pages.length));
  if (pages.some((page) => declaredSize(page) > MAX_PAGE_BYTES)) throw new ViewerError(CBZ_PAGE_TOO_LARGE);
  return comicFrameSource(pages);
}

/** A comic book archive as one vertical strip of pages in reading order. */
export function CbzViewer({ file, onBroken }: ViewerProps): ReactNode {
  const load = useCallback((f: File) => openComic(f), []);
  const state = useViewerLoad(file, load, { failure: CBZ_FAILED, onBroken, tag: '[CbzViewer]' });
  return (
    <ViewerFrame state={state} loading={TEXT_LOADING}>
      {(source) => <ContinuousImageViewer source={source} contentKey={file} onBroken={onBroken} />}
    </ViewerFrame>
  );
}

export default CbzViewer;
