import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { DocZoomStage, PARSE_LIMITS_MB, ViewerLoading, useStageScroller, type ViewerProps } from '../../shell/kit';
import { useViewerLoad } from '../common/useViewerLoad';
import { LoadFailed } from '../common/ViewerFrame';
import { EmptyDocument } from '../common/viewerError';
import { SLIDES_EMPTY } from './emptyDeck';
import { loadMspptModule } from './mspptWasm';
import { convertPptOffThread } from './pptConverter';
import { mountSlide, presentationFrom, sanitizeSlideMarkup, type PptPresentation } from './pptSlides';
import './ppt.css';

export { mountSlide } from './pptSlides';

export const PPT_FAILED = '无法解析此 PowerPoint 文件（可能已损坏或加密）。';
export const PPT_LOADING = '正在解析演示文稿…';
/** Slides within this distance above or below the visible area are mounted. */
export const PPT_LOOK_AHEAD_PX = 300;

export default function PptViewer({ file, onBroken }: ViewerProps): ReactNode {
  const [zoom, setZoom] = useState(1);
  const scroller = useStageScroller();
  const boxes = useRef<(HTMLDivElement | null)[]>([]);
  const mounted = useRef<Set<number>>(new Set());

  const state = useViewerLoad(
    file,
    async (f, ctx): Promise<PptPresentation> => {
      const [module, buffer] = await Promise.all([loadMspptModule(), f.arrayBuffer()]);
      ctx.check();
      const converted = await convertPptOffThread(module, new Uint8Array(buffer), ctx.signal);
      ctx.check();
      if (converted.slides.length === 0) throw new EmptyDocument(SLIDES_EMPTY);
      return presentationFrom(converted);
    },
    { failure: PPT_FAILED, onBroken, ceiling: { mb: PARSE_LIMITS_MB.oldPpt, what: '该演示文稿' }, tag: '[PptViewer]' },
  );
  const presentation = state.status === 'ready' ? state.value : null;

  const mountOne = useCallback((index: number, deck: PptPresentation) => {
    const box = boxes.current[index];
    if (!box || mounted.current.has(index)) return;
    // A slide that fails stays an empty box; the others are unaffected.
    try {
      const { html, css } = deck.renderSlide(index);
      mountSlide(box, css, sanitizeSlideMarkup(html));
      mounted.current.add(index);
    } catch (err) {
      console.error(`[PptViewer] 第 ${index + 1} 页渲染失败`, err);
    }
  }, []);

  // Slides are mounted as they come near the visible part of the stage, each once.
  useEffect(() => {
    mounted.current = new Set();
    if (!presentation) return;
    const count = presentation.slides.length;
    const targets = boxes.current.slice(0, count);
    if (typeof IntersectionObserver === 'undefined') {
      for (let i = 0; i < count; i++) mountOne(i, presentation);
      return;
    }
    const observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          if (!entry.isIntersecting) continue;
          const index = Number((entry.target as HTMLElement).dataset.slideIndex);
          if (Number.isInteger(index)) mountOne(index, presentation);
        }
      },
      { root: scroller.current, rootMargin: `${PPT_LOOK_AHEAD_PX}px 0px ${PPT_LOOK_AHEAD_PX}px 0px` },
    );
    for (const box of targets) if (box) observer.observe(box);
    return () => observer.disconnect();
  }, [presentation, mountOne, scroller]);

  if (state.status === 'failed') return <LoadFailed {...state} />;
  if (!presentation) return <ViewerLoading text={PPT_LOADING} testId="viewer-loading" />;
  const { width, height } = presentation.size;
  boxes.current.length = presentation.slides.length;
  return (
    <div className="pptx-viewer viewer-column" data-testid="ppt-viewer">
      <DocZoomStage scale={zoom} setScale={setZoom} contentKey={file} autoFit scrollerRef={scroller}>
        {presentation.slides.map((_, i) => (
          <div
            key={i}
            className="ppt-slide"
            data-slide-index={i}
            style={{ width: `${width}px`, height: `${height}px` }}
            ref={(el) => {
              boxes.current[i] = el;
            }}
          />
        ))}
      </DocZoomStage>
    </div>
  );
}
