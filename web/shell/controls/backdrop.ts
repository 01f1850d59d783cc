import type { Point } from './zoomMath';

/** The shell's current backdrop, or "dark" outside the shell. Reads context, so call it like a hook. */
export { useCurrentBackdrop as currentBackdrop } from '../contexts';

export function pointerDistance(a: Point, b: Point): number {
  return Math.hypot(b.x - a.x, b.y - a.y);
}

export function pointerMidpoint(a: Point, b: Point): Point {
  return { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
}
