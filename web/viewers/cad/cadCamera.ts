// The 2D camera of the drawing viewer as plain arithmetic: views, fit, zoom and pinch.

/** Viewport centre in drawing units and drawing units per CSS pixel (larger = zoomed out). */
export interface CadView {
  cx: number;
  cy: number;
  scale: number;
}

/** Drawing bounds in drawing units, x to the right, y up. */
export interface FitBox {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

export interface ZoomRange {
  min: number;
  max: number;
}

export const INITIAL_VIEW: CadView = { cx: 0, cy: 0, scale: 1 };
export const EMPTY_FIT_BOX: FitBox = { x0: -1, y0: -1, x1: 1, y1: 1 };
export const FIT_MARGIN = 0.05;
export const FIT_SCALE_MIN = 0.02;
export const FIT_SCALE_MAX = 1e9;
export const ZOOM_STEP = 1.25;
export const PINCH_FACTOR_MIN = 0.1;
export const PINCH_FACTOR_MAX = 10;
export const DEFAULT_VIEWPORT = { width: 800, height: 600 };

/** The view that shows the whole box with a 5 % margin (of its larger side, at least 1) on every side. */
export function fitView(box: FitBox, width: number, height: number): CadView {
  if (!(width > 0) || !(height > 0)) return { ...INITIAL_VIEW };
  const boxWidth = box.x1 - box.x0;
  const boxHeight = box.y1 - box.y0;
  const margin = Math.max(boxWidth, boxHeight, 1) * FIT_MARGIN;
  const paddedWidth = boxWidth + 2 * margin;
  const paddedHeight = boxHeight + 2 * margin;
  const scale = Math.min(Math.max(paddedWidth / width, paddedHeight / height, FIT_SCALE_MIN), FIT_SCALE_MAX);
  return { cx: (box.x0 + box.x1) / 2, cy: (box.y0 + box.y1) / 2, scale };
}

/** How far the user may zoom from the scale Fit gave at load. */
export function zoomRange(fitScale: number): ZoomRange {
  return fitScale > 0 ? { min: fitScale / 256, max: fitScale * 128 } : { min: 1e-6, max: 1e9 };
}

/**
 * Zooms by `factor` (above 1 zooms in) about the viewport point (px, py), keeping the drawing
 * point under it in place. The same view object comes back when the limits leave nothing to do.
 */
export function zoomAbout(view: CadView, factor: number, px: number, py: number, width: number, height: number, range: ZoomRange): CadView {
  const scale = Math.min(Math.max(view.scale / factor, range.min), range.max);
  if (scale === view.scale) return view;
  const dx = px - width / 2;
  const dy = py - height / 2;
  const wx = view.cx + dx * view.scale;
  const wy = view.cy - dy * view.scale;
  return { cx: wx - dx * scale, cy: wy + dy * scale, scale };
}

/** The view after dragging by (dx, dy) pixels from the drag's start view. */
export function panView(start: CadView, dx: number, dy: number): CadView {
  return { cx: start.cx - dx * start.scale, cy: start.cy + dy * start.scale, scale: start.scale };
}

export interface Point {
  x: number;
  y: number;
}

/** The factor a pinch asks for, held to 0.1–10; null when it asks for none (exactly 1, or no start distance). */
export function pinchFactor(startDistance: number, distance: number): number | null {
  if (!(startDistance > 0)) return null;
  const factor = Math.min(Math.max(distance / startDistance, PINCH_FACTOR_MIN), PINCH_FACTOR_MAX);
  return factor === 1 ? null : factor;
}

/** The pinch-start view zoomed by `factor` about the start midpoint, then moved with the midpoint. */
export function pinchView(
  start: CadView,
  factor: number,
  startMid: Point,
  mid: Point,
  width: number,
  height: number,
  range: ZoomRange,
): CadView {
  const zoomed = zoomAbout(start, factor, startMid.x, startMid.y, width, height, range);
  return panView(zoomed, mid.x - startMid.x, mid.y - startMid.y);
}

export interface Frustum {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

/** The orthographic frustum of a view, relative to the scene's origin (the scene holds drawing − origin). */
export function viewFrustum(view: CadView, width: number, height: number, origin: Point = { x: 0, y: 0 }): Frustum {
  const cx = view.cx - origin.x;
  const cy = view.cy - origin.y;
  const halfW = (width / 2) * view.scale;
  const halfH = (height / 2) * view.scale;
  return { left: cx - halfW, right: cx + halfW, top: cy + halfH, bottom: cy - halfH };
}
