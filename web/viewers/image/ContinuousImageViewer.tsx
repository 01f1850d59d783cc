import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { DocZoomStage } from '../../shell/controls';
import { drawRgba, framesToEvict, frameBoxSize, type FrameSource } from './frameSource';
import './image.css';

export interface ContinuousImageViewerProps {
  source: FrameSource;
  /** A new value (by identity) starts over: everything decoded is dropped. */
  contentKey: unknown;
  /** Called when the first frame cannot be decoded. */
  onBroken?: () => void;
  /** Shown above the column. */
  notice?: ReactNode;
}

/** Column zoom: the document stage's range, with a lower floor for tall strips. */
export const CONTINUOUS_ZOOM_MIN = 0.1;
export const CONTINUOUS_ZOOM_MAX = 4;
/** Frames this close to the scrolled area count as near and are decoded. */
export const VISIBILITY_MARGIN_PX = 200;

/**
 * One source under one content key. Everything asynchronous checks `closed`
 * before touching anything, so a late result of a replaced source is dropped.
 */
interface Session {
  source: FrameSource;
  closed: boolean;
  controller: AbortController;
  decoded: Set<number>;
  queued: Set<number>;
  near: Set<number>;
  failed: Set<number>;
  urls: Map<number, string>;
  /** Decodes run one after another, in request order. */
  queue: Promise<void>;
  /** Without an intersection observer every frame counts as near. */
  observing: boolean;
}

function newSession(source: FrameSource): Session {
  return {
    source,
    closed: false,
    controller: new AbortController(),
    decoded: new Set(),
    queued: new Set(),
    near: new Set(),
    failed: new Set(),
    urls: new Map(),
    queue: Promise.resolve(),
    observing: false,
  };
}

function releaseCanvas(canvas: HTMLCanvasElement | undefined): void {
  if (!canvas) return;
  // A 0 × 0 canvas gives its backing pixels back.
  canvas.width = 0;
  canvas.height = 0;
}

/**
 * A zoomable column of frames, each decoded only when it comes near the view
 * and released again when it is far from both the view and the frame last decoded.
 */
export function ContinuousImageViewer({ source, contentKey, onBroken, notice }: ContinuousImageViewerProps) {
  const [scale, setScale] = useState(1);
  const [urlFrames, setUrlFrames] = useState<ReadonlyMap<number, string>>(new Map());
  const [failed, setFailed] = useState<ReadonlySet<number>>(new Set());

  const sizes = useMemo(
    () => Array.from({ length: Math.max(0, source.count | 0) }, (_, i) => frameBoxSize(source.getFrameSize(i))),
    [source],
  );

  const columnRef = useRef<HTMLDivElement | null>(null);
  const boxes = useRef(new Map<number, HTMLDivElement>());
  const canvases = useRef(new Map<number, HTMLCanvasElement>());
  const session = useRef<Session>(newSession(source));
  const observer = useRef<IntersectionObserver | null>(null);
  const brokenRef = useRef(onBroken);
  brokenRef.current = onBroken;

  const release = useCallback((s: Session, index: number) => {
    const url = s.urls.get(index);
    if (url !== undefined) {
      s.urls.delete(index);
      URL.revokeObjectURL(url);
      setUrlFrames((prev) => {
        if (!prev.has(index)) return prev;
        const next = new Map(prev);
        next.delete(index);
        return next;
      });
    }
    releaseCanvas(canvases.current.get(index));
    s.decoded.delete(index);
  }, []);

  const request = useCallback(
    (index: number) => {
      const s = session.current;
      if (s.closed || !boxes.current.has(index)) return;
      if (s.decoded.has(index) || s.queued.has(index) || s.failed.has(index)) return;
      s.queued.add(index);
      const step = async () => {
        if (s.closed) return;
        // A frame scrolled past before its turn is not decoded; it is asked for again when it returns.
        if (s.observing && !s.near.has(index)) {
          s.queued.delete(index);
          return;
        }
        try {
          const result = await s.source.renderFrame(index, s.controller.signal);
          if (s.closed) {
            if (result.kind === 'url') URL.revokeObjectURL(result.url);
            return;
          }
          if (result.kind === 'url') {
            const older = s.urls.get(index);
            if (older !== undefined) URL.revokeObjectURL(older);
            s.urls.set(index, result.url);
            setUrlFrames((prev) => new Map(prev).set(index, result.url));
          } else {
            const canvas = canvases.current.get(index);
            if (!canvas) return;
            drawRgba(canvas, result);
          }
          s.decoded.add(index);
          for (const j of framesToEvict(index, s.decoded, s.near)) release(s, j);
        } catch (error) {
          if (s.closed) return;
          console.error(`[ContinuousImageViewer] 第 ${index + 1} 帧解码失败`, error);
          s.failed.add(index);
          setFailed(new Set(s.failed));
          if (index === 0) brokenRef.current?.();
        } finally {
          if (!s.closed) s.queued.delete(index);
        }
      };
      s.queue = s.queue.then(step, step);
    },
    [release],
  );

  // Start over for every source and content key; close the session on change and unmount.
  useEffect(() => {
    const s = newSession(source);
    session.current = s;
    setUrlFrames(new Map());
    setFailed(new Set());
    const column = columnRef.current;
    if (typeof IntersectionObserver === 'undefined' || !column) {
      for (const index of boxes.current.keys()) s.near.add(index);
      for (const index of [...boxes.current.keys()].sort((a, b) => a - b)) request(index);
    } else {
      s.observing = true;
      const root = column.closest('.doc-scroll');
      const io = new IntersectionObserver(
        (entries) => {
          for (const entry of entries) {
            const index = Number((entry.target as HTMLElement).dataset.frameIndex);
            if (!Number.isInteger(index)) continue;
            if (entry.isIntersecting) {
              s.near.add(index);
              request(index);
            } else {
              s.near.delete(index);
            }
          }
        },
        { root, rootMargin: `${VISIBILITY_MARGIN_PX}px 0px ${VISIBILITY_MARGIN_PX}px 0px` },
      );
      observer.current = io;
      for (const box of boxes.current.values()) io.observe(box);
    }
    return () => {
      s.closed = true;
      s.controller.abort();
      observer.current?.disconnect();
      observer.current = null;
      for (const url of s.urls.values()) URL.revokeObjectURL(url);
      s.urls.clear();
      for (const canvas of canvases.current.values()) releaseCanvas(canvas);
      s.decoded.clear();
      s.queued.clear();
      s.near.clear();
    };
  }, [source, contentKey, request]);

  // One stable ref callback per frame, so a re-render does not detach and re-observe every box.
  const boxRefs = useRef(new Map<number, (el: HTMLDivElement | null) => void>());
  const boxRef = (index: number) => {
    let ref = boxRefs.current.get(index);
    if (!ref) {
      ref = (el) => {
        const known = boxes.current.get(index);
        if (known && known !== el) observer.current?.unobserve(known);
        if (el) {
          boxes.current.set(index, el);
          observer.current?.observe(el);
        } else {
          boxes.current.delete(index);
        }
      };
      boxRefs.current.set(index, ref);
    }
    return ref;
  };

  const canvasRefs = useRef(new Map<number, (el: HTMLCanvasElement | null) => void>());
  const canvasRef = (index: number) => {
    let ref = canvasRefs.current.get(index);
    if (!ref) {
      ref = (el) => {
        if (el) {
          // Empty until pixels arrive: a canvas's default 300 × 150 would hold a backing store.
          releaseCanvas(el);
          canvases.current.set(index, el);
        } else {
          canvases.current.delete(index);
        }
      };
      canvasRefs.current.set(index, ref);
    }
    return ref;
  };

  const allFailed = sizes.length > 0 && failed.size >= sizes.length;

  return (
    <div className="continuous-image-viewer">
      {notice}
      {allFailed && (
        <div className="truncate-notice" role="alert">
          所有页均无法解码。
        </div>
      )}
      <DocZoomStage
        scale={scale}
        setScale={setScale}
        min={CONTINUOUS_ZOOM_MIN}
        max={CONTINUOUS_ZOOM_MAX}
        contentKey={contentKey}
        autoFit
      >
        <div className="continuous-image-column" ref={columnRef}>
          {sizes.map((size, index) => {
            const url = urlFrames.get(index);
            return (
              <div
                key={index}
                className={source.paper ? 'tiff-frame frame-paper' : 'tiff-frame'}
                data-testid={`tiff-frame-${index}`}
                data-frame-index={index}
                style={{ width: `${size.width}px`, height: `${size.height}px` }}
                ref={boxRef(index)}
              >
                {failed.has(index) ? (
                  <div className="tiff-frame-error">此页无法解码</div>
                ) : url !== undefined ? (
                  <img
                    className="tiff-canvas"
                    data-testid={`tiff-frame-image-${index}`}
                    src={url}
                    alt={`第 ${index + 1} 页`}
                    draggable={false}
                  />
                ) : (
                  <canvas
                    className="tiff-canvas"
                    data-testid={`tiff-frame-canvas-${index}`}
                    ref={canvasRef(index)}
                  />
                )}
              </div>
            );
          })}
        </div>
      </DocZoomStage>
    </div>
  );
}
