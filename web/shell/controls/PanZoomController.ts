import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
  type PointerEvent as ReactPointerEvent,
  type WheelEvent as ReactWheelEvent,
} from 'react';
import {
  PAN_ZOOM_MAX,
  PAN_ZOOM_MIN,
  PAN_ZOOM_STEP,
  fitKey,
  formatTransform,
  panFitContain,
  panFitWidth,
  panPinchTransform,
  shouldAutoFit,
  wheelFactor,
  zoomAtPoint,
  localPoint,
  pointerDistance,
  pointerMidpoint,
  type FitBox,
  type PanZoomFitMode,
  type PanZoomTransform,
  type PanPinchStart,
  type Point,
} from './zoomMath';

export interface PanZoomOptions {
  /** Content size in content pixels. */
  contentWidth: number;
  contentHeight: number;
  /** Region to fit instead of the whole content ("contain" mode only). */
  fitBox?: FitBox | null;
  fitMode?: PanZoomFitMode;
  /** Re-fit whenever the content size or fit box changes, until the user zooms or pans. */
  refitOnContentChange?: boolean;
  min?: number;
  max?: number;
  step?: number;
}

export interface PanZoomControl {
  /** Attach to the viewport element; the wheel listener is installed on it natively. */
  viewportRef: (el: HTMLElement | null) => void;
  /** Attach to the content element, positioned at the viewport's top-left corner. */
  contentRef: (el: HTMLElement | null) => void;
  /** CSS transform for the content element. */
  transform: string;
  scale: number;
  fit: () => void;
  zoomIn: () => void;
  zoomOut: () => void;
  reset: () => void;
  onPointerDown: (e: ReactPointerEvent<HTMLElement>) => void;
  onPointerMove: (e: ReactPointerEvent<HTMLElement>) => void;
  onPointerUp: (e: ReactPointerEvent<HTMLElement>) => void;
  onPointerCancel: (e: ReactPointerEvent<HTMLElement>) => void;
  onPointerLeave: (e: ReactPointerEvent<HTMLElement>) => void;
  /** Already installed natively by `viewportRef`; binding it as a prop too is harmless. */
  onWheel: (e: ReactWheelEvent<HTMLElement> | WheelEvent) => void;
  onDoubleClick: (e: ReactMouseEvent<HTMLElement>) => void;
  dragging: boolean;
}

interface Pan {
  pointerId: number;
  start: Point;
  tx0: number;
  ty0: number;
}

const IDENTITY: PanZoomTransform = { tx: 0, ty: 0, s: 1 };

export function usePanZoomController({
  contentWidth,
  contentHeight,
  fitBox,
  fitMode = 'contain',
  refitOnContentChange = false,
  min = PAN_ZOOM_MIN,
  max = PAN_ZOOM_MAX,
  step = PAN_ZOOM_STEP,
}: PanZoomOptions): PanZoomControl {
  const [viewport, setViewport] = useState<HTMLElement | null>(null);
  const [viewportSize, setViewportSize] = useState({ w: 0, h: 0 });
  const [transform, setTransform] = useState<PanZoomTransform | null>(null);
  const [dragging, setDragging] = useState(false);

  const viewportEl = useRef<HTMLElement | null>(null);
  const contentEl = useRef<HTMLElement | null>(null);
  // Handlers read the transform synchronously; several events can land between renders.
  const current = useRef<PanZoomTransform | null>(null);
  const userInteracted = useRef(false);
  const lastFitKey = useRef<string | null>(null);
  const pointers = useRef(new Map<number, Point>());
  const pan = useRef<Pan | null>(null);
  const pinch = useRef<PanPinchStart | null>(null);
  const handledWheels = useRef(new WeakSet<Event>());

  const latest = useRef({ contentWidth, contentHeight, fitBox, fitMode, min, max, step, viewportSize });
  latest.current = { contentWidth, contentHeight, fitBox, fitMode, min, max, step, viewportSize };

  const commit = useCallback((t: PanZoomTransform) => {
    current.current = t;
    setTransform(t);
  }, []);

  const viewportRef = useCallback((el: HTMLElement | null) => {
    viewportEl.current = el;
    setViewport(el);
  }, []);

  const contentRef = useCallback((el: HTMLElement | null) => {
    contentEl.current = el;
    // The transform scales about the top-left corner.
    if (el) el.style.transformOrigin = '0 0';
  }, []);

  useEffect(() => {
    if (!viewport) return;
    const measure = () => {
      const w = viewport.clientWidth;
      const h = viewport.clientHeight;
      setViewportSize((prev) => (prev.w === w && prev.h === h ? prev : { w, h }));
    };
    measure();
    if (typeof ResizeObserver === 'undefined') {
      window.addEventListener('resize', measure);
      return () => window.removeEventListener('resize', measure);
    }
    const observer = new ResizeObserver(measure);
    observer.observe(viewport);
    return () => observer.disconnect();
  }, [viewport]);

  const computeFit = useCallback((): PanZoomTransform | null => {
    const o = latest.current;
    const { w, h } = o.viewportSize;
    if (!(w > 0 && h > 0 && o.contentWidth > 0 && o.contentHeight > 0)) return null;
    return o.fitMode === 'width'
      ? panFitWidth(w, o.contentWidth, o.min, o.max)
      : panFitContain(w, h, o.contentWidth, o.contentHeight, o.fitBox, o.min, o.max);
  }, []);

  const fit = useCallback(() => {
    const t = computeFit();
    if (!t) return;
    userInteracted.current = false;
    commit(t);
  }, [computeFit, commit]);

  const fitBoxKey = fitBox ? `${fitBox.x},${fitBox.y},${fitBox.w},${fitBox.h}` : '';
  useEffect(() => {
    if (!(viewportSize.w > 0 && viewportSize.h > 0 && contentWidth > 0 && contentHeight > 0)) return;
    const key = fitKey(contentWidth, contentHeight, latest.current.fitBox);
    const due = shouldAutoFit(lastFitKey.current, key, refitOnContentChange, userInteracted.current);
    lastFitKey.current = key;
    if (due) fit();
  }, [viewportSize, contentWidth, contentHeight, fitBoxKey, fitMode, refitOnContentChange, fit]);

  const zoomAt = useCallback(
    (px: number, py: number, factor: number) => {
      const o = latest.current;
      const next = zoomAtPoint(current.current ?? IDENTITY, px, py, factor, o.min, o.max);
      if (!next) return;
      userInteracted.current = true;
      commit(next);
    },
    [commit],
  );

  const zoomIn = useCallback(() => {
    const { w, h } = latest.current.viewportSize;
    zoomAt(w / 2, h / 2, latest.current.step);
  }, [zoomAt]);

  const zoomOut = useCallback(() => {
    const { w, h } = latest.current.viewportSize;
    zoomAt(w / 2, h / 2, 1 / latest.current.step);
  }, [zoomAt]);

  const reset = useCallback(() => {
    userInteracted.current = true;
    commit({ tx: 0, ty: 0, s: 1 });
  }, [commit]);

  const handleWheel = useCallback(
    (e: WheelEvent) => {
      if (handledWheels.current.has(e)) return;
      handledWheels.current.add(e);
      const el = viewportEl.current;
      if (!el) return;
      // The viewport owns the wheel: it zooms and the page never scrolls.
      e.preventDefault();
      const factor = wheelFactor(e.deltaY, latest.current.step);
      if (factor === 1) return;
      const p = localPoint(el, e.clientX, e.clientY);
      zoomAt(p.x, p.y, factor);
    },
    [zoomAt],
  );

  // React attaches wheel listeners as passive, so preventDefault needs a native one.
  useEffect(() => {
    if (!viewport) return;
    viewport.addEventListener('wheel', handleWheel, { passive: false });
    return () => viewport.removeEventListener('wheel', handleWheel);
  }, [viewport, handleWheel]);

  const onWheel = useCallback(
    (e: ReactWheelEvent<HTMLElement> | WheelEvent) => {
      handleWheel(e instanceof Event ? e : e.nativeEvent);
    },
    [handleWheel],
  );

  const startPan = useCallback((pointerId: number, at: Point) => {
    const t = current.current ?? IDENTITY;
    pan.current = { pointerId, start: at, tx0: t.tx, ty0: t.ty };
  }, []);

  const onPointerDown = useCallback(
    (e: ReactPointerEvent<HTMLElement>) => {
      const el = viewportEl.current;
      if (!el || e.button !== 0) return;
      const map = pointers.current;
      if (map.size >= 2 && !map.has(e.pointerId)) return;
      e.preventDefault();
      try {
        e.currentTarget.setPointerCapture(e.pointerId);
      } catch {
        // Nothing to capture for a pointer the browser already released.
      }
      const at = localPoint(el, e.clientX, e.clientY);
      map.set(e.pointerId, at);
      if (map.size === 1) {
        startPan(e.pointerId, at);
        pinch.current = null;
        setDragging(true);
        return;
      }
      const [a, b] = Array.from(map.values());
      const t = current.current ?? IDENTITY;
      pan.current = null;
      pinch.current = { d0: pointerDistance(a, b), p0: pointerMidpoint(a, b), s0: t.s, tx0: t.tx, ty0: t.ty };
    },
    [startPan],
  );

  const onPointerMove = useCallback(
    (e: ReactPointerEvent<HTMLElement>) => {
      const el = viewportEl.current;
      const map = pointers.current;
      if (!el || !map.has(e.pointerId)) return;
      const at = localPoint(el, e.clientX, e.clientY);
      map.set(e.pointerId, at);
      const start = pinch.current;
      if (start && map.size >= 2) {
        const [a, b] = Array.from(map.values());
        const o = latest.current;
        userInteracted.current = true;
        commit(panPinchTransform(start, pointerDistance(a, b), pointerMidpoint(a, b), o.min, o.max));
        return;
      }
      const p = pan.current;
      if (!p || p.pointerId !== e.pointerId) return;
      const dx = at.x - p.start.x;
      const dy = at.y - p.start.y;
      if (dx === 0 && dy === 0) return;
      userInteracted.current = true;
      commit({ tx: p.tx0 + dx, ty: p.ty0 + dy, s: current.current?.s ?? 1 });
    },
    [commit],
  );

  const endPointer = useCallback(
    (pointerId: number) => {
      const map = pointers.current;
      if (!map.delete(pointerId)) return;
      if (map.size === 0) {
        pan.current = null;
        pinch.current = null;
        setDragging(false);
        return;
      }
      if (pinch.current && map.size === 1) {
        // The finger left on the glass carries on panning from where it is.
        pinch.current = null;
        const [[id, at]] = Array.from(map.entries());
        startPan(id, at);
      }
    },
    [startPan],
  );

  const onPointerUp = useCallback((e: ReactPointerEvent<HTMLElement>) => endPointer(e.pointerId), [endPointer]);

  const onPointerLeave = useCallback(
    (e: ReactPointerEvent<HTMLElement>) => {
      const captured = e.currentTarget.hasPointerCapture?.(e.pointerId) ?? false;
      if (!captured) endPointer(e.pointerId);
    },
    [endPointer],
  );

  const onDoubleClick = useCallback(
    (e: ReactMouseEvent<HTMLElement>) => {
      const el = viewportEl.current;
      if (!el || !(e.target instanceof Node)) return;
      if (e.target === el) {
        fit();
        return;
      }
      if (contentEl.current?.contains(e.target)) {
        const p = localPoint(el, e.clientX, e.clientY);
        zoomAt(p.x, p.y, latest.current.step);
      }
    },
    [fit, zoomAt],
  );

  return {
    viewportRef,
    contentRef,
    transform: formatTransform(transform),
    scale: transform?.s ?? 1,
    fit,
    zoomIn,
    zoomOut,
    reset,
    onPointerDown,
    onPointerMove,
    onPointerUp,
    onPointerCancel: onPointerUp,
    onPointerLeave,
    onWheel,
    onDoubleClick,
    dragging,
  };
}

/** The pan-and-zoom stage under its component-style name; it is a hook. */
export const PanZoomController = usePanZoomController;
