import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { hScrollAriaValue, hScrollBarHeight, hScrollDrag, hScrollThumb, hScrollTrackPress, hScrollVisible } from './zoomMath';

export interface HScrollBarProps {
  /** The scroll container; the bar is laid over its bottom edge inside its positioned parent. */
  container: HTMLElement | null;
}

interface BarGeometry {
  left: number;
  top: number;
  width: number;
  height: number;
  thumbLeft: number;
  thumbWidth: number;
}

function sameGeometry(a: BarGeometry | null, b: BarGeometry | null): boolean {
  if (a === null || b === null) return a === b;
  return (
    a.left === b.left &&
    a.top === b.top &&
    a.width === b.width &&
    a.height === b.height &&
    a.thumbLeft === b.thumbLeft &&
    a.thumbWidth === b.thumbWidth
  );
}

function measure(el: HTMLElement): BarGeometry | null {
  const { scrollWidth, clientWidth } = el;
  if (!hScrollVisible(scrollWidth, clientWidth)) return null;
  const style = getComputedStyle(el);
  const borders = (parseFloat(style.borderTopWidth) || 0) + (parseFloat(style.borderBottomWidth) || 0);
  const nativeHeight = Math.max(0, el.offsetHeight - el.clientHeight - borders);
  const height = hScrollBarHeight(nativeHeight);
  const thumb = hScrollThumb(el.scrollLeft, scrollWidth, clientWidth);
  return {
    left: el.offsetLeft,
    top: el.offsetTop + el.offsetHeight - (parseFloat(style.borderBottomWidth) || 0) - height,
    width: clientWidth,
    height,
    thumbLeft: thumb.left,
    thumbWidth: thumb.width,
  };
}

interface ThumbDrag {
  pointerId: number;
  startX: number;
  startScroll: number;
}

export function HScrollBar({ container }: HScrollBarProps) {
  const [geometry, setGeometry] = useState<BarGeometry | null>(null);
  const dragRef = useRef<ThumbDrag | null>(null);

  useEffect(() => {
    if (!container) {
      setGeometry(null);
      return;
    }
    const update = () => {
      const next = measure(container);
      setGeometry((prev) => (sameGeometry(prev, next) ? prev : next));
    };
    update();
    container.addEventListener('scroll', update, { passive: true });
    window.addEventListener('resize', update);
    let observer: ResizeObserver | null = null;
    if (typeof ResizeObserver !== 'undefined') {
      observer = new ResizeObserver(update);
      observer.observe(container);
      if (container.firstElementChild) observer.observe(container.firstElementChild);
    }
    return () => {
      container.removeEventListener('scroll', update);
      window.removeEventListener('resize', update);
      observer?.disconnect();
    };
  }, [container]);

  const onTrackPointerDown = useCallback(
    (e: ReactPointerEvent<HTMLDivElement>) => {
      if (!container || e.button !== 0) return;
      const rect = e.currentTarget.getBoundingClientRect();
      container.scrollLeft = hScrollTrackPress(
        e.clientX,
        rect.left,
        rect.width,
        container.scrollWidth,
        container.clientWidth,
      );
    },
    [container],
  );

  const onThumbPointerDown = useCallback(
    (e: ReactPointerEvent<HTMLDivElement>) => {
      if (!container || e.button !== 0) return;
      // The track must not recentre on a thumb press.
      e.stopPropagation();
      e.preventDefault();
      e.currentTarget.setPointerCapture?.(e.pointerId);
      dragRef.current = { pointerId: e.pointerId, startX: e.clientX, startScroll: container.scrollLeft };
    },
    [container],
  );

  const onThumbPointerMove = useCallback(
    (e: ReactPointerEvent<HTMLDivElement>) => {
      const drag = dragRef.current;
      if (!container || !drag || drag.pointerId !== e.pointerId) return;
      container.scrollLeft = hScrollDrag(
        drag.startScroll,
        e.clientX - drag.startX,
        container.scrollWidth,
        container.clientWidth,
      );
    },
    [container],
  );

  const endThumbDrag = useCallback((e: ReactPointerEvent<HTMLDivElement>) => {
    if (dragRef.current?.pointerId === e.pointerId) dragRef.current = null;
  }, []);

  if (!geometry) return null;
  return (
    <div
      className="h-scrollbar"
      role="scrollbar"
      aria-orientation="horizontal"
      aria-label="横向滚动条"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={hScrollAriaValue(geometry.thumbLeft, geometry.width, geometry.thumbWidth)}
      style={{ left: geometry.left, top: geometry.top, width: geometry.width, height: geometry.height }}
      onPointerDown={onTrackPointerDown}
    >
      <div
        className="h-scrollbar-thumb"
        style={{ left: geometry.thumbLeft, width: geometry.thumbWidth }}
        onPointerDown={onThumbPointerDown}
        onPointerMove={onThumbPointerMove}
        onPointerUp={endThumbDrag}
        onPointerCancel={endThumbDrag}
      />
    </div>
  );
}
