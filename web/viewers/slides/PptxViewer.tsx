import { useCallback, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { PPTXViewer } from 'pptxviewjs';
import { ViewerLoading, DocZoomStage, assertZipWithinLimits, useStageScroller, type ViewerProps } from '../../shell/kit';
import { useViewerLoad } from '../common/useViewerLoad';
import { LoadFailed } from '../common/ViewerFrame';
import { EmptyDocument } from '../common/viewerError';
import { SLIDES_EMPTY } from './emptyDeck';
import {
  DEFAULT_SLIDE_SIZE,
  LOOK_AHEAD_PX,
  PIXEL_RATIO,
  backingSize,
  measuredSlideSize,
  nearVisible,
  slideSizeFromEmu,
  slidesToRelease,
  type SlideSize,
} from './pptxModel';
import './pptx.css';

export const PPTX_FAILED = '无法解析此演示文稿（可能已损坏或加密）。';
export const PPTX_LOADING = '正在加载演示文稿…';

/** The parts of the library's processor that its typings leave out. */
interface SlideProcessor {
  getSlideDimensions?: () => unknown;
  processor?: { setPixelRatio?: (ratio: number) => void } | null;
}

function processorOf(viewer: PPTXViewer): SlideProcessor | null {
  return ((viewer as unknown as { processor?: SlideProcessor | null }).processor ?? null) || null;
}

function setRatio(viewer: PPTXViewer): void {
  processorOf(viewer)?.processor?.setPixelRatio?.(PIXEL_RATIO);
}

interface LibraryGlobals {
  currentProcessor?: { processor?: unknown };
  currentZipData?: unknown;
  /** The last slide's parsed shape XML, kept by the renderer; it grows with each deck. */
  currentSlideData?: unknown;
  PPTXSlideRenderer?: { currentZip?: unknown };
}

/**
 * Destroys the library viewer and what it leaves behind: its picture object
 * URLs and the globals through which it shares the open package with its chart
 * code (they would otherwise keep the last presentation alive).
 */
function releaseLibrary(viewer: PPTXViewer): void {
  const outer = processorOf(viewer);
  const inner = outer?.processor as { imageCache?: Map<unknown, { url?: unknown }>; zip?: unknown } | null | undefined;
  try {
    const cache = inner?.imageCache;
    if (cache instanceof Map) {
      for (const entry of cache.values()) {
        if (typeof entry?.url === 'string' && entry.url.startsWith('blob:')) URL.revokeObjectURL(entry.url);
      }
      cache.clear();
    }
    const g = window as unknown as LibraryGlobals;
    if (outer && g.currentProcessor?.processor === outer) {
      delete g.currentProcessor;
      delete g.currentZipData;
    }
    delete g.currentSlideData;
    if (g.PPTXSlideRenderer && inner?.zip !== undefined && g.PPTXSlideRenderer.currentZip === inner.zip) {
      g.PPTXSlideRenderer.currentZip = null;
    }
    viewer.destroy();
  } catch {
    // Nothing more to release if the library fails to tidy up.
  }
}

interface LoadedDeck {
  viewer: PPTXViewer;
  count: number;
  size: SlideSize;
}

/** Everything the drawing machinery shares; mutable, outside React state. */
interface Strip {
  generation: number;
  viewer: PPTXViewer | null;
  boxes: (HTMLDivElement | null)[];
  canvases: (HTMLCanvasElement | null)[];
  drawn: Set<number>;
  drawing: Set<number>;
  visible: Set<number>;
  queue: Promise<void>;
  size: SlideSize;
  measured: boolean;
}

// The box's draw state, for tests and for styling; not used for decisions.
function markBox(strip: Strip, index: number, state: 'queued' | 'drawing' | 'drawn' | null): void {
  const box = strip.boxes[index];
  if (!box) return;
  if (state) box.dataset.draw = state;
  else delete box.dataset.draw;
}

export default function PptxViewer({ file, onBroken }: ViewerProps): ReactNode {
  const [zoom, setZoom] = useState(1);
  // The size read back from the first drawn slide, for the library viewer it belongs to.
  const [measured, setMeasured] = useState<{ viewer: PPTXViewer; size: SlideSize } | null>(null);
  const scroller = useStageScroller();

  const stripRef = useRef<Strip>({
    generation: 0,
    viewer: null,
    boxes: [],
    canvases: [],
    drawn: new Set(),
    drawing: new Set(),
    visible: new Set(),
    queue: Promise.resolve(),
    size: DEFAULT_SLIDE_SIZE,
    measured: false,
  });

  const releaseFar = useCallback(() => {
    const strip = stripRef.current;
    for (const d of slidesToRelease(strip.drawn, strip.drawing, strip.visible)) {
      strip.drawn.delete(d);
      const canvas = strip.canvases[d];
      if (canvas) {
        // The displayed size stays, so the layout does not move.
        canvas.width = 0;
        canvas.height = 0;
      }
      markBox(strip, d, null);
    }
  }, []);

  const drawOne = useCallback(
    async (index: number, canvas: HTMLCanvasElement, generation: number) => {
      const strip = stripRef.current;
      const viewer = strip.viewer;
      const current = () => strip.generation === generation && strip.viewer === viewer && strip.canvases[index] === canvas;
      try {
        if (!viewer || !current()) return;
        // A slide that scrolled far away while queued would be released right after drawing.
        if (!nearVisible(index, strip.visible)) {
          markBox(strip, index, null);
          return;
        }
        markBox(strip, index, 'drawing');
        const { width, height } = strip.size;
        canvas.style.width = `${width}px`;
        canvas.style.height = `${height}px`;
        const backing = backingSize(strip.size);
        if (canvas.width !== backing.width || canvas.height !== backing.height) {
          canvas.width = backing.width;
          canvas.height = backing.height;
        }
        setRatio(viewer);
        await viewer.renderSlide(index, canvas);
        if (!current()) return;
        strip.drawn.add(index);
        markBox(strip, index, 'drawn');
        releaseFar();
        if (!strip.measured) {
          strip.measured = true;
          const read = measuredSlideSize(
            { width: parseFloat(canvas.style.width), height: parseFloat(canvas.style.height) },
            { width: canvas.width, height: canvas.height },
            strip.size,
          );
          // Usually the size the boxes already have: then the strip is not rendered again.
          if (read.width !== strip.size.width || read.height !== strip.size.height) {
            strip.size = read;
            setMeasured({ viewer, size: read });
          }
        }
      } catch (err) {
        if (current()) {
          console.error(`[PptxViewer] 第 ${index + 1} 页渲染失败`, err);
          markBox(strip, index, null);
        }
      } finally {
        if (strip.generation === generation) strip.drawing.delete(index);
      }
    },
    [releaseFar],
  );

  const requestDraw = useCallback(
    (index: number, canvas: HTMLCanvasElement | null | undefined, generation: number) => {
      const strip = stripRef.current;
      if (!strip.viewer || strip.generation !== generation || index < 0 || !canvas) return;
      if (strip.canvases[index] !== canvas || strip.drawn.has(index) || strip.drawing.has(index)) return;
      strip.drawing.add(index);
      markBox(strip, index, 'queued');
      // One draw at a time, in request order; drawOne never rejects.
      strip.queue = strip.queue.then(() => drawOne(index, canvas, generation));
    },
    [drawOne],
  );

  const state = useViewerLoad(
    file,
    async (f, ctx): Promise<LoadedDeck> => {
      const buffer = await f.arrayBuffer();
      ctx.check();
      assertZipWithinLimits(new Uint8Array(buffer), '该演示文稿');
      const viewer = new PPTXViewer({ canvas: null, autoChartRerenderDelayMs: 0 });
      ctx.scope.add(() => releaseLibrary(viewer));
      await viewer.loadFile(buffer);
      ctx.check();
      setRatio(viewer);
      const count = viewer.getSlideCount();
      if (!(count > 0)) throw new EmptyDocument(SLIDES_EMPTY);
      return { viewer, count, size: slideSizeFromEmu(processorOf(viewer)?.getSlideDimensions?.()) };
    },
    { failure: PPTX_FAILED, onBroken, tag: '[PptxViewer]' },
  );
  const deck = state.status === 'ready' ? state.value : null;
  const slideCount = deck?.count ?? 0;
  // The deck's own size from its first render on, so loading does not render the strip twice.
  const size = !deck ? DEFAULT_SLIDE_SIZE : measured?.viewer === deck.viewer ? measured.size : deck.size;

  // A loaded deck starts a fresh strip; a superseded one stops drawing.
  useLayoutEffect(() => {
    const strip = stripRef.current;
    if (!deck) return;
    strip.generation++;
    strip.viewer = deck.viewer;
    strip.drawn = new Set();
    strip.drawing = new Set();
    strip.visible = new Set();
    strip.size = deck.size;
    strip.measured = false;
    return () => {
      strip.viewer = null;
      strip.generation++;
      // The drawn slides give their pixels back now, not whenever the canvases are collected.
      for (const canvas of strip.canvases) {
        if (!canvas) continue;
        canvas.width = 0;
        canvas.height = 0;
      }
    };
  }, [deck]);

  // Choosing what to draw: watch the boxes against the scroll container. Set up before the
  // strip is first painted, so the first slide appears with it rather than a frame later.
  useLayoutEffect(() => {
    const strip = stripRef.current;
    if (!strip.viewer || slideCount === 0) return;
    const generation = strip.generation;
    if (typeof IntersectionObserver === 'undefined') {
      strip.visible.add(0);
      requestDraw(0, strip.canvases[0], generation);
      return;
    }
    const root = scroller.current;
    const observer = new IntersectionObserver(
      (entries) => {
        if (strip.generation !== generation) return;
        for (const entry of entries) {
          const index = Number((entry.target as HTMLElement).dataset.slideIndex);
          if (!Number.isInteger(index)) continue;
          if (entry.isIntersecting) {
            strip.visible.add(index);
            requestDraw(index, strip.canvases[index], generation);
          } else {
            strip.visible.delete(index);
          }
        }
        releaseFar();
      },
      { root, rootMargin: `${LOOK_AHEAD_PX}px 0px ${LOOK_AHEAD_PX}px 0px` },
    );
    for (const box of strip.boxes.slice(0, slideCount)) if (box) observer.observe(box);
    // A new strip opens at its top, so the first slide is in view: its drawing starts now
    // instead of a frame later, when the first intersection report arrives.
    if (!strip.drawing.has(0) && !strip.drawn.has(0)) {
      strip.visible.add(0);
      requestDraw(0, strip.canvases[0], generation);
    }
    return () => observer.disconnect();
  }, [slideCount, deck, requestDraw, releaseFar, scroller]);

  if (state.status === 'failed') return <LoadFailed {...state} />;
  if (slideCount === 0) {
    return <ViewerLoading text={PPTX_LOADING} testId="viewer-loading" />;
  }
  const strip = stripRef.current;
  strip.boxes.length = slideCount;
  strip.canvases.length = slideCount;
  return (
    <div className="pptx-viewer viewer-column" data-testid="pptx-viewer">
      <DocZoomStage scale={zoom} setScale={setZoom} contentKey={file} scrollerRef={scroller}>
        {Array.from({ length: slideCount }, (_, i) => (
          <div
            key={i}
            className="pptx-slide"
            data-slide-index={i}
            ref={(el) => {
              strip.boxes[i] = el;
            }}
          >
            <canvas
              className="pptx-canvas"
              width={0}
              height={0}
              style={{ width: `${size.width}px`, height: `${size.height}px` }}
              ref={(el) => {
                strip.canvases[i] = el;
              }}
            />
          </div>
        ))}
      </DocZoomStage>
    </div>
  );
}
