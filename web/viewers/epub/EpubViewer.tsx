import { useState, type ReactNode } from 'react';
import ePub, { type Book, type Rendition } from '@likecoin/epub-ts';
import { DocZoomStage, assertZipWithinLimits, useStageScroller, type ViewerProps } from '../../shell/kit';
import { HostFrame } from '../common/ViewerFrame';
import { useHostLoad } from '../common/useViewerLoad';
import { fenceChapterLinks } from './chapterLinks';
import { injectEpubCsp } from './epubCsp';
import './epub.css';

export { injectEpubCsp, EPUB_CHAPTER_CSP } from './epubCsp';

const ignore = () => undefined;

export const EPUB_FAILED = '无法解析此 EPUB 电子书（文件可能损坏）。';

export default function EpubViewer({ file, onBroken }: ViewerProps): ReactNode {
  const [zoom, setZoom] = useState(1);
  const scroller = useStageScroller();
  const { hostRef, state } = useHostLoad(
    file,
    async (f, host, ctx) => {
      const buffer = await f.arrayBuffer();
      ctx.check();
      assertZipWithinLimits(new Uint8Array(buffer), '该电子书');

      const book: Book = ePub(buffer);
      ctx.scope.add(() => {
        try {
          book.destroy();
        } catch {
          // A half-opened book may fail to tidy up; its frames leave with the host.
        }
      });
      // "openFailed" and a failed display can both follow one broken book; the load fails once.
      const openFailed = new Promise<never>((_, reject) => book.on('openFailed', reject));
      openFailed.catch(ignore);
      // A failed open rejects every loading promise; the race below reports it, so keep them handled.
      for (const p of [book.opened, book.ready, ...Object.values(book.loaded)]) p.catch(ignore);
      // The rendition queues the opening itself and leaves its rejection unhandled; start it once open.
      await Promise.race([book.opened, openFailed]);
      ctx.check();

      const scrollEl: HTMLElement = scroller.current ?? host;
      let height = scrollEl.clientHeight;
      const rendition: Rendition = book.renderTo(host, {
        width: '100%',
        height,
        flow: 'scrolled-doc',
        manager: 'continuous',
      });
      rendition.hooks.content.register(injectEpubCsp);
      rendition.hooks.content.register(fenceChapterLinks);

      if (typeof ResizeObserver !== 'undefined') {
        // Height only: a width change alone leaves the rendition alone.
        const observer = new ResizeObserver(() => {
          const h = scrollEl.clientHeight;
          if (h > 0 && h !== height) {
            height = h;
            rendition.resize(scrollEl.clientWidth, height);
          }
        });
        observer.observe(scrollEl);
        ctx.scope.add(() => observer.disconnect());
      }

      await Promise.race([rendition.display(), openFailed]);
    },
    { failure: EPUB_FAILED, onBroken, tag: '[EpubViewer]' },
  );

  return (
    <div className="epub-viewer viewer-column">
      <HostFrame state={state}>
        <DocZoomStage scale={zoom} setScale={setZoom} contentKey={file} className="doc-scroll-stage--fill" scrollerRef={scroller}>
          <div className="epub-host" data-testid="epub-preview" ref={hostRef} />
        </DocZoomStage>
      </HostFrame>
    </div>
  );
}
