import { useEffect, useRef, useState, type ReactNode } from 'react';
import ePub, { type Book, type Rendition } from '@likecoin/epub-ts';
import { ViewerFailure, DocZoomStage, assertZipWithinLimits, type ViewerProps } from '../../shell/kit';
import { injectEpubCsp } from './epubCsp';
import './epub.css';

export { injectEpubCsp, EPUB_CHAPTER_CSP } from './epubCsp';

const ignore = () => undefined;

export const EPUB_FAILED = '无法解析此 EPUB 电子书（文件可能损坏）。';

export default function EpubViewer({ file, onBroken }: ViewerProps): ReactNode {
  const [zoom, setZoom] = useState(1);
  const [error, setError] = useState<string | null>(null);
  const hostRef = useRef<HTMLDivElement | null>(null);
  const brokenRef = useRef(onBroken);
  brokenRef.current = onBroken;

  useEffect(() => {
    let cancelled = false;
    let reported = false;
    let book: Book | null = null;
    let observer: ResizeObserver | null = null;
    setError(null);

    // "openFailed" and a failed display can both follow one broken book: report once.
    const fail = () => {
      if (cancelled || reported) return;
      reported = true;
      setError(EPUB_FAILED);
      brokenRef.current?.();
    };

    (async () => {
      const buffer = await file.arrayBuffer();
      if (cancelled) return;
      assertZipWithinLimits(new Uint8Array(buffer), '该电子书');
      const host = hostRef.current;
      if (cancelled || !host || !host.isConnected) return;

      book = ePub(buffer);
      book.on('openFailed', fail);
      // A failed open rejects every loading promise; "openFailed" reports it, so keep them handled.
      for (const p of [book.opened, book.ready, ...Object.values(book.loaded)]) p.catch(ignore);
      // The rendition queues the opening itself and leaves its rejection unhandled; start it once open.
      await book.opened;
      if (cancelled || !host.isConnected) return;

      const scrollEl = (host.closest('.doc-scroll') as HTMLElement | null) ?? host;
      let height = scrollEl.clientHeight;
      const rendition: Rendition = book.renderTo(host, {
        width: '100%',
        height,
        flow: 'scrolled-doc',
        manager: 'continuous',
      });
      rendition.hooks.content.register(injectEpubCsp);

      if (typeof ResizeObserver !== 'undefined') {
        // Height only: a width change alone leaves the rendition alone.
        observer = new ResizeObserver(() => {
          if (cancelled) return;
          const h = scrollEl.clientHeight;
          if (h > 0 && h !== height) {
            height = h;
            rendition.resize(scrollEl.clientWidth, height);
          }
        });
        observer.observe(scrollEl);
      }

      await rendition.display();
    })().catch(fail);

    return () => {
      cancelled = true;
      observer?.disconnect();
      try {
        book?.destroy();
      } catch {
        // A half-opened book may fail to tidy up; its frames leave with the host.
      }
    };
  }, [file]);

  if (error) {
    return (
      <div className="epub-viewer viewer-column">
        <ViewerFailure message={error} />
      </div>
    );
  }
  return (
    <div className="epub-viewer viewer-column">
      <DocZoomStage scale={zoom} setScale={setZoom} contentKey={file} className="doc-scroll-stage--fill">
        <div className="epub-host" data-testid="epub-preview" ref={hostRef} />
      </DocZoomStage>
    </div>
  );
}
