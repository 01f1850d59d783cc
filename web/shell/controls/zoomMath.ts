// Pure arithmetic behind the zoom stages and the horizontal scrollbar, kept
// free of the DOM so that it can be checked without layout.

export const DOC_ZOOM_MIN = 0.5;
export const DOC_ZOOM_MAX = 4;
export const DOC_ZOOM_STEP = 1.25;
/** Floor on narrow screens, where whole pages must fit a phone width. */
export const DOC_ZOOM_NARROW_MIN = 0.05;

export const PAN_ZOOM_MIN = 0.02;
export const PAN_ZOOM_MAX = 64;
export const PAN_ZOOM_STEP = 1.25;

export const HSCROLL_MIN_HEIGHT = 10;
export const HSCROLL_MIN_THUMB = 24;

export const NARROW_MEDIA_QUERY = '(max-width: 768px)';

export interface Point {
  x: number;
  y: number;
}

export interface FitBox {
  x: number;
  y: number;
  w: number;
  h: number;
}

/** Pan-and-zoom transform: translate by (tx, ty), then scale by s about the top-left corner. */
export interface PanZoomTransform {
  tx: number;
  ty: number;
  s: number;
}

export type PanZoomFitMode = 'contain' | 'width';

export function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

/** Document stage scales live on a 0.05 grid. */
export function roundDocScale(scale: number): number {
  return Math.round(scale * 20) / 20;
}

export function effectiveDocMin(min: number, narrow: boolean): number {
  return narrow ? Math.min(min, DOC_ZOOM_NARROW_MIN) : min;
}

/** Step for a notch up (negative delta), its inverse for down; 0 for no vertical movement. */
export function wheelFactor(deltaY: number, step: number): number {
  if (deltaY < 0) return step;
  if (deltaY > 0) return 1 / step;
  return 1;
}

/** Scale after one Ctrl+wheel event on the document stage. */
export function docWheelScale(scale: number, deltaY: number, min: number, max: number, step = DOC_ZOOM_STEP): number {
  const factor = wheelFactor(deltaY, step);
  if (factor === 1) return scale;
  return clamp(roundDocScale(scale * factor), min, max);
}

/** Scroll offset that keeps the content point under `anchor` in place across a scale change. */
export function anchoredScroll(scroll: number, anchor: number, oldScale: number, newScale: number): number {
  if (!(oldScale > 0)) return scroll;
  return ((scroll + anchor) * newScale) / oldScale - anchor;
}

export interface ChildWidths {
  offsetWidth: number;
  scrollWidth: number;
}

/** Widest child of the content element, or the element's own scroll width without children. */
export function naturalContentWidth(children: ArrayLike<ChildWidths>, ownScrollWidth: number): number {
  if (children.length === 0) return ownScrollWidth;
  let widest = 0;
  for (let i = 0; i < children.length; i++) {
    widest = Math.max(widest, children[i].offsetWidth, children[i].scrollWidth);
  }
  return widest;
}

export function docFitScale(available: number, natural: number, min: number, max: number): number {
  if (!(available > 0) || !(natural > 0)) return 1;
  return clamp(roundDocScale(available / natural), min, max);
}

/** Document stage scale for a pinch that started at distance d0 and scale s0. */
export function docPinchScale(s0: number, d0: number, d: number, min: number, max: number): number {
  if (!(d0 > 0)) return s0;
  return clamp(roundDocScale(clamp((s0 * d) / d0, min, max)), min, max);
}

function hasArea(box: FitBox | null | undefined): box is FitBox {
  return box != null && box.w > 0 && box.h > 0;
}

/** Centre the fit box (or the whole content) in the viewport at the largest scale that shows all of it. */
export function panFitContain(
  viewportW: number,
  viewportH: number,
  contentW: number,
  contentH: number,
  fitBox: FitBox | null | undefined,
  min: number,
  max: number,
): PanZoomTransform {
  const box = hasArea(fitBox) ? fitBox : { x: 0, y: 0, w: contentW, h: contentH };
  const s = clamp(Math.min(viewportW / box.w, viewportH / box.h), min, max);
  return {
    tx: -box.x * s + (viewportW - box.w * s) / 2,
    ty: -box.y * s + (viewportH - box.h * s) / 2,
    s,
  };
}

/** Fill the viewport width, centred horizontally and top-aligned. */
export function panFitWidth(viewportW: number, contentW: number, min: number, max: number): PanZoomTransform {
  const s = clamp(viewportW / contentW, min, max);
  return { tx: (viewportW - contentW * s) / 2, ty: 0, s };
}

/** Zoom by `factor` keeping the content point under (px, py) fixed; null when the scale would not change. */
export function zoomAtPoint(
  t: PanZoomTransform,
  px: number,
  py: number,
  factor: number,
  min: number,
  max: number,
): PanZoomTransform | null {
  const s = clamp(t.s * factor, min, max);
  if (s === t.s) return null;
  return { tx: px - ((px - t.tx) / t.s) * s, ty: py - ((py - t.ty) / t.s) * s, s };
}

/** A two-finger pinch as it began: finger distance, midpoint and scale. */
export interface PinchStart {
  d0: number;
  p0: Point;
  s0: number;
}

/** A pinch on a pan-and-zoom stage also keeps the translation it began with. */
export interface PanPinchStart extends PinchStart {
  tx0: number;
  ty0: number;
}

/** Pan-and-zoom transform during a two-finger pinch: zoom about the start midpoint, then follow the midpoint. */
export function panPinchTransform(start: PanPinchStart, d: number, p: Point, min: number, max: number): PanZoomTransform {
  const s = start.d0 > 0 ? clamp((start.s0 * d) / start.d0, min, max) : start.s0;
  return {
    tx: start.p0.x - ((start.p0.x - start.tx0) / start.s0) * s + (p.x - start.p0.x),
    ty: start.p0.y - ((start.p0.y - start.ty0) / start.s0) * s + (p.y - start.p0.y),
    s,
  };
}

/** Key of an automatic fit: content size and, when given, the fit box. */
export function fitKey(width: number, height: number, fitBox?: FitBox | null): string {
  const box = fitBox ? `${fitBox.x},${fitBox.y},${fitBox.w},${fitBox.h}` : '';
  return `${width}x${height}|${box}`;
}

function fitBoxPart(key: string): string {
  return key.slice(key.indexOf('|') + 1);
}

/**
 * Whether an automatic fit is due when the key moves from `prev` (null before any) to `next`.
 * Without re-fit only the first size and fit-box changes count; with it every change does,
 * as long as the user has not zoomed or panned.
 */
export function shouldAutoFit(prev: string | null, next: string, refit: boolean, userInteracted: boolean): boolean {
  if (prev === null) return true;
  if (prev === next) return false;
  if (refit) return !userInteracted;
  return fitBoxPart(prev) !== fitBoxPart(next);
}

export function formatTransform(t: PanZoomTransform | null): string {
  return t ? `translate(${t.tx}px, ${t.ty}px) scale(${t.s})` : 'none';
}

// Horizontal scrollbar.

export function hScrollVisible(scrollWidth: number, clientWidth: number): boolean {
  return scrollWidth - clientWidth > 1;
}

export function hScrollBarHeight(nativeHeight: number): number {
  return Math.max(nativeHeight, HSCROLL_MIN_HEIGHT);
}

export interface ThumbGeometry {
  left: number;
  width: number;
}

export function hScrollThumb(scrollLeft: number, scrollWidth: number, clientWidth: number): ThumbGeometry {
  if (!(scrollWidth > 0)) return { left: 0, width: clientWidth };
  return {
    left: Math.round((scrollLeft / scrollWidth) * clientWidth),
    width: Math.max(HSCROLL_MIN_THUMB, Math.min(clientWidth, Math.round((clientWidth / scrollWidth) * clientWidth))),
  };
}

/** Scroll position that centres the pressed point of the content. */
export function hScrollTrackPress(
  pressX: number,
  trackLeft: number,
  trackWidth: number,
  scrollWidth: number,
  clientWidth: number,
): number {
  if (!(trackWidth > 0)) return 0;
  const target = ((pressX - trackLeft) / trackWidth) * scrollWidth - clientWidth / 2;
  return clamp(target, 0, Math.max(0, scrollWidth - clientWidth));
}

/** Thumb drag: one pixel of thumb movement covers scrollWidth / clientWidth pixels of content. */
export function hScrollDrag(startScroll: number, dx: number, scrollWidth: number, clientWidth: number): number {
  if (!(clientWidth > 0)) return startScroll;
  return startScroll + (dx * scrollWidth) / clientWidth;
}

export function hScrollAriaValue(thumbLeft: number, width: number, thumbWidth: number): number {
  return clamp(Math.round((thumbLeft / Math.max(1, width - thumbWidth)) * 100), 0, 100);
}

export function pointerDistance(a: Point, b: Point): number {
  return Math.hypot(b.x - a.x, b.y - a.y);
}

export function pointerMidpoint(a: Point, b: Point): Point {
  return { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
}

/** A client position relative to the element's padding box (inside its border). */
export function localPoint(el: HTMLElement, clientX: number, clientY: number): Point {
  const rect = el.getBoundingClientRect();
  return { x: clientX - rect.left - el.clientLeft, y: clientY - rect.top - el.clientTop };
}
