import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type MutableRefObject,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from 'react';
import { HScrollBar } from './HScrollBar';
import { ZoomToolbar } from './ZoomToolbar';
import {
  DOC_ZOOM_MAX,
  DOC_ZOOM_MIN,
  NARROW_MEDIA_QUERY,
  anchoredScroll,
  docFitScale,
  docPinchScale,
  docWheelScale,
  effectiveDocMin,
  localPoint,
  naturalContentWidth,
  pointerDistance,
  pointerMidpoint,
  type ChildWidths,
  type PinchStart,
  type Point,
} from './zoomMath';

export interface DocZoomStageProps {
  children?: ReactNode;
  /** Owned by the viewer; the stage only asks for changes through `setScale`. */
  scale: number;
  setScale: (scale: number) => void;
  min?: number;
  max?: number;
  className?: string;
  /** A new value (compared by identity, e.g. another file object) resets the scale to 1. */
  contentKey?: unknown;
  extraToolbar?: ReactNode;
  /** Fit once per content key as soon as the content has a width. */
  autoFit?: boolean;
  /** Receives the stage's scrolling element (see `useStageScroller`). */
  scrollerRef?: MutableRefObject<HTMLDivElement | null>;
}

/**
 * The scrolling element of a `DocZoomStage` the viewer renders: pass the result
 * as the stage's `scrollerRef`; it is set before the viewer's effects run.
 */
export function useStageScroller(): MutableRefObject<HTMLDivElement | null> {
  return useRef<HTMLDivElement | null>(null);
}

/** Scroll adjustment to make once the content is laid out at the requested scale. */
interface Anchor {
  from: number;
  left: number;
  top: number;
  px: number;
  py: number;
  panX: number;
  panY: number;
}
type Pending = Anchor | 'origin' | null;

/** A pinch on the scrolling stage also keeps the scroll offsets it began with. */
interface ScrollPinchStart extends PinchStart {
  left: number;
  top: number;
}

const NOT_FITTED = Symbol('not fitted');

function matchNarrow(): boolean {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function'
    ? window.matchMedia(NARROW_MEDIA_QUERY).matches
    : false;
}

function useNarrowScreen(): boolean {
  const [narrow, setNarrow] = useState(matchNarrow);
  useEffect(() => {
    if (typeof window.matchMedia !== 'function') return;
    const mql = window.matchMedia(NARROW_MEDIA_QUERY);
    const onChange = () => setNarrow(mql.matches);
    onChange();
    mql.addEventListener('change', onChange);
    return () => mql.removeEventListener('change', onChange);
  }, []);
  return narrow;
}

function childWidths(content: HTMLElement, scale: number): ChildWidths[] {
  return Array.from(content.children, (child) => ({
    // SVG and other non-HTML children have no offsetWidth; their box is in zoomed pixels.
    offsetWidth: child instanceof HTMLElement ? child.offsetWidth : child.getBoundingClientRect().width / (scale || 1),
    scrollWidth: child.scrollWidth,
  }));
}

export function DocZoomStage({
  children,
  scale,
  setScale,
  min = DOC_ZOOM_MIN,
  max = DOC_ZOOM_MAX,
  className,
  contentKey,
  extraToolbar,
  autoFit = false,
  scrollerRef,
}: DocZoomStageProps) {
  const narrow = useNarrowScreen();
  const [scrollEl, setScrollEl] = useState<HTMLDivElement | null>(null);
  const scrollRef = useRef<HTMLDivElement | null>(null);
  const contentRef = useRef<HTMLDivElement | null>(null);

  // The scale the DOM is laid out at, and the latest one asked for (events can
  // arrive faster than the viewer re-renders).
  const renderedScale = useRef(scale);
  const targetScale = useRef(scale);
  const pending = useRef<Pending>(null);
  const userZoomed = useRef(false);
  const pointers = useRef(new Map<number, Point>());
  const pinch = useRef<ScrollPinchStart | null>(null);
  const autoFittedKey = useRef<unknown>(NOT_FITTED);

  // Latest inputs for native listeners and stable callbacks.
  const latest = useRef({ setScale, min: effectiveDocMin(min, narrow), max, narrow, autoFit, contentKey });
  latest.current = { setScale, min: effectiveDocMin(min, narrow), max, narrow, autoFit, contentKey };

  const outerScroller = useRef(scrollerRef);
  outerScroller.current = scrollerRef;
  const attachScroll = useCallback((el: HTMLDivElement | null) => {
    scrollRef.current = el;
    if (outerScroller.current) outerScroller.current.current = el;
    setScrollEl(el);
  }, []);

  const requestScale = useCallback((next: number, anchor: Pending) => {
    targetScale.current = next;
    pending.current = next === renderedScale.current ? null : anchor;
    latest.current.setScale(next);
  }, []);

  const fit = useCallback(() => {
    const el = scrollRef.current;
    const content = contentRef.current;
    if (!el || !content) return;
    const current = renderedScale.current;
    let available = content.clientWidth * current;
    if (!(available > 0)) available = el.clientWidth;
    const natural = naturalContentWidth(childWidths(content, current), content.scrollWidth);
    const next = docFitScale(available, natural, latest.current.min, latest.current.max);
    el.scrollLeft = 0;
    el.scrollTop = 0;
    if (next !== targetScale.current || next !== current) requestScale(next, 'origin');
  }, [requestScale]);

  // Apply the anchored scroll right after layout at the new scale.
  useLayoutEffect(() => {
    const changed = renderedScale.current !== scale;
    renderedScale.current = scale;
    if (!changed) {
      if (pending.current === null) targetScale.current = scale;
      return;
    }
    targetScale.current = scale;
    const p = pending.current;
    pending.current = null;
    const el = scrollRef.current;
    if (!p || !el) return;
    if (p === 'origin') {
      el.scrollLeft = 0;
      el.scrollTop = 0;
      return;
    }
    el.scrollLeft = anchoredScroll(p.left, p.px, p.from, scale) + p.panX;
    el.scrollTop = anchoredScroll(p.top, p.py, p.from, scale) + p.panY;
  });

  // Content key: reset on change (not on mount, where the viewer chose its scale), then fit on narrow screens.
  // Compare values rather than count runs: strict mode replays effects on mount.
  const seenKey = useRef(contentKey);
  useLayoutEffect(() => {
    if (Object.is(seenKey.current, contentKey)) return;
    seenKey.current = contentKey;
    pointers.current.clear();
    pinch.current = null;
    userZoomed.current = false;
    requestScale(1, null);
    if (latest.current.narrow) fit();
  }, [contentKey, fit, requestScale]);

  // On a narrow screen every opened content is fitted once it has a width, as with auto-fit:
  // the shell mounts a fresh viewer per file, so the key-change fit alone would never run.
  const tryAutoFit = useCallback(() => {
    const { autoFit: auto, narrow: small, contentKey: key } = latest.current;
    const on = auto || small;
    const content = contentRef.current;
    if (!on || userZoomed.current || autoFittedKey.current === key || !content) return;
    if (!(naturalContentWidth(childWidths(content, renderedScale.current), content.scrollWidth) > 0)) return;
    autoFittedKey.current = key;
    fit();
  }, [fit]);

  useLayoutEffect(() => {
    tryAutoFit();
  });

  // Content filled in later (by a library, after this render) shows up as a size change.
  const watchSize = autoFit || narrow;
  useEffect(() => {
    const content = contentRef.current;
    if (!watchSize || !content || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => tryAutoFit());
    observer.observe(content);
    return () => observer.disconnect();
  }, [watchSize, tryAutoFit]);

  // React's wheel listener is passive; Ctrl+wheel must be cancellable so the page does not zoom.
  useEffect(() => {
    if (!scrollEl) return;
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey && !e.metaKey) return;
      e.preventDefault();
      const current = targetScale.current;
      const next = docWheelScale(current, e.deltaY, latest.current.min, latest.current.max);
      if (next === current) return;
      const p = localPoint(scrollEl, e.clientX, e.clientY);
      // A request still waiting for layout keeps its base offsets.
      const base =
        pending.current && pending.current !== 'origin'
          ? pending.current
          : { from: renderedScale.current, left: scrollEl.scrollLeft, top: scrollEl.scrollTop, panX: 0, panY: 0 };
      userZoomed.current = true;
      requestScale(next, { ...base, px: p.x, py: p.y });
    };
    scrollEl.addEventListener('wheel', onWheel, { passive: false });
    return () => scrollEl.removeEventListener('wheel', onWheel);
  }, [scrollEl, requestScale]);

  const onPointerDown = useCallback((e: ReactPointerEvent<HTMLDivElement>) => {
    const el = scrollRef.current;
    if (!el || e.button !== 0) return;
    const map = pointers.current;
    map.set(e.pointerId, { x: e.clientX, y: e.clientY });
    if (map.size !== 2) return;
    try {
      el.setPointerCapture(e.pointerId);
    } catch {
      // Capture fails for pointers the browser already released; the pinch still works without it.
    }
    const [a, b] = Array.from(map.values());
    const mid = pointerMidpoint(a, b);
    pinch.current = {
      d0: pointerDistance(a, b),
      p0: localPoint(el, mid.x, mid.y),
      s0: renderedScale.current,
      left: el.scrollLeft,
      top: el.scrollTop,
    };
  }, []);

  const onPointerMove = useCallback(
    (e: ReactPointerEvent<HTMLDivElement>) => {
      const map = pointers.current;
      if (!map.has(e.pointerId)) return;
      map.set(e.pointerId, { x: e.clientX, y: e.clientY });
      const start = pinch.current;
      const el = scrollRef.current;
      if (!start || !el || map.size < 2) return;
      const [a, b] = Array.from(map.values());
      const mid = pointerMidpoint(a, b);
      const p = localPoint(el, mid.x, mid.y);
      const next = docPinchScale(start.s0, start.d0, pointerDistance(a, b), latest.current.min, latest.current.max);
      const panX = start.p0.x - p.x;
      const panY = start.p0.y - p.y;
      if (next !== start.s0) userZoomed.current = true;
      if (next === renderedScale.current) {
        // No relayout needed: scroll now.
        el.scrollLeft = anchoredScroll(start.left, start.p0.x, start.s0, next) + panX;
        el.scrollTop = anchoredScroll(start.top, start.p0.y, start.s0, next) + panY;
        if (targetScale.current !== next) requestScale(next, null);
        return;
      }
      requestScale(next, { from: start.s0, left: start.left, top: start.top, px: start.p0.x, py: start.p0.y, panX, panY });
    },
    [requestScale],
  );

  const onPointerEnd = useCallback((e: ReactPointerEvent<HTMLDivElement>) => {
    pointers.current.delete(e.pointerId);
    pinch.current = null;
  }, []);

  const contentStyle: CSSProperties & { '--doc-zoom': string } = { zoom: scale, '--doc-zoom': String(scale) };

  return (
    <div className={className ? `doc-scroll-stage ${className}` : 'doc-scroll-stage'}>
      <ZoomToolbar onFit={fit} extra={extraToolbar} />
      <div
        className="doc-scroll"
        data-testid="doc-scroll"
        ref={attachScroll}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerEnd}
        onPointerCancel={onPointerEnd}
      >
        <div className="doc-scroll-content" data-testid="doc-scroll-content" ref={contentRef} style={contentStyle}>
          {children}
        </div>
      </div>
      <HScrollBar container={scrollEl} />
    </div>
  );
}
