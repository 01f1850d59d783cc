import { describe, expect, it } from 'vitest';
import { pointerDistance, pointerMidpoint } from './zoomMath';
import {
  DOC_ZOOM_MAX,
  DOC_ZOOM_MIN,
  DOC_ZOOM_STEP,
  HSCROLL_MIN_THUMB,
  PAN_ZOOM_MAX,
  PAN_ZOOM_MIN,
  PAN_ZOOM_STEP,
  anchoredScroll,
  clamp,
  docFitScale,
  docPinchScale,
  docWheelScale,
  effectiveDocMin,
  fitKey,
  formatTransform,
  hScrollAriaValue,
  hScrollBarHeight,
  hScrollDrag,
  hScrollThumb,
  hScrollTrackPress,
  hScrollVisible,
  naturalContentWidth,
  panFitContain,
  panFitWidth,
  panPinchTransform,
  roundDocScale,
  shouldAutoFit,
  zoomAtPoint,
} from './zoomMath';

describe('document stage scale', () => {
  it.each([
    [1.02, 1],
    [1.024, 1],
    [1.026, 1.05],
    [0.4, 0.4],
    [1.5625, 1.55],
    [0.8, 0.8],
  ])('rounds %f to %f', (input, expected) => {
    expect(roundDocScale(input)).toBeCloseTo(expected, 10);
  });

  it.each([
    [0.5, false, 0.5],
    [0.5, true, 0.05],
    [0.02, true, 0.02],
  ])('effective minimum of %f (narrow %s) is %f', (min, narrow, expected) => {
    expect(effectiveDocMin(min, narrow)).toBe(expected);
  });

  it.each([
    // scale, deltaY, narrow, expected
    [1, -100, false, 1.25],
    [1, 100, false, 0.8],
    [1.25, -1, false, 1.55],
    [0.5, 100, false, 0.5],
    [0.5, 100, true, 0.4],
    [4, -100, false, 4],
    [3.5, -100, false, 4],
    [0.05, 100, true, 0.05],
    [1.5, 0, false, 1.5],
  ])('wheel from %f by %f (narrow %s) gives %f', (scale, deltaY, narrow, expected) => {
    const min = effectiveDocMin(DOC_ZOOM_MIN, narrow);
    expect(docWheelScale(scale, deltaY, min, DOC_ZOOM_MAX, DOC_ZOOM_STEP)).toBeCloseTo(expected, 10);
  });

  it.each([
    // available, natural, min, expected
    [800, 1600, 0.5, 0.5],
    [800, 800, 0.5, 1],
    [800, 1000, 0.5, 0.8],
    [800, 3200, 0.5, 0.5],
    [800, 3200, 0.05, 0.25],
    [4000, 100, 0.5, 4],
    [0, 100, 0.5, 1],
    [800, 0, 0.5, 1],
    [800, Number.NaN, 0.5, 1],
  ])('fit of %f into natural %f (min %f) is %f', (available, natural, min, expected) => {
    expect(docFitScale(available, natural, min, DOC_ZOOM_MAX)).toBeCloseTo(expected, 10);
  });

  it('takes the widest child by offset or scroll width, else the own scroll width', () => {
    const children = [
      { offsetWidth: 300, scrollWidth: 300 },
      { offsetWidth: 500, scrollWidth: 900 },
      { offsetWidth: 700, scrollWidth: 700 },
    ];
    expect(naturalContentWidth(children, 50)).toBe(900);
    expect(naturalContentWidth([], 640)).toBe(640);
  });

  it.each([
    // s0, d0, d, min, expected
    [1, 100, 200, 0.5, 2],
    [1, 100, 50, 0.5, 0.5],
    [1, 100, 10, 0.5, 0.5],
    [1, 100, 10, 0.05, 0.1],
    [2, 100, 1000, 0.5, 4],
    [1, 100, 103, 0.5, 1.05],
    [1.3, 0, 50, 0.5, 1.3],
  ])('pinch from %f at distance %f to %f (min %f) gives %f', (s0, d0, d, min, expected) => {
    expect(docPinchScale(s0, d0, d, min, DOC_ZOOM_MAX)).toBeCloseTo(expected, 10);
  });
});

describe('anchored scroll', () => {
  it.each([
    // scroll, anchor, old, new, expected
    [0, 0, 1, 2, 0],
    [100, 50, 1, 2, 250],
    [250, 50, 2, 1, 100],
    [0, 200, 1, 1.25, 50],
    [40, 10, 1, 1, 40],
    [120, 30, 0, 2, 120],
    [120, 30, -1, 2, 120],
    [120, 30, Number.NaN, 2, 120],
  ])('scroll %f anchored at %f from %f to %f is %f', (scroll, anchor, from, to, expected) => {
    expect(anchoredScroll(scroll, anchor, from, to)).toBeCloseTo(expected, 10);
  });

  it('keeps the content point under the anchor in place', () => {
    const scroll = 137;
    const anchor = 260;
    const from = 1.25;
    const to = 1.55;
    const contentX = (scroll + anchor) / from;
    const next = anchoredScroll(scroll, anchor, from, to);
    expect((next + anchor) / to).toBeCloseTo(contentX, 10);
  });
});

describe('pan-and-zoom fits', () => {
  it('contain centres the whole content at the limiting scale', () => {
    // 1000×500 in an 800×800 viewport: width limits, 0.8; 400 px tall, centred vertically.
    expect(panFitContain(800, 800, 1000, 500, undefined, PAN_ZOOM_MIN, PAN_ZOOM_MAX)).toEqual({ tx: 0, ty: 200, s: 0.8 });
    // 200×400 in 800×600: height limits, 1.5; 300 px wide, centred horizontally.
    expect(panFitContain(800, 600, 200, 400, null, PAN_ZOOM_MIN, PAN_ZOOM_MAX)).toEqual({ tx: 250, ty: 0, s: 1.5 });
  });

  it('contain centres the fit box, not the content', () => {
    const box = { x: 100, y: 50, w: 200, h: 100 };
    const t = panFitContain(800, 800, 1000, 1000, box, PAN_ZOOM_MIN, PAN_ZOOM_MAX);
    expect(t.s).toBe(4);
    // Box centre (200, 100) in content pixels lands on the viewport centre.
    expect(t.tx + 200 * t.s).toBeCloseTo(400, 10);
    expect(t.ty + 100 * t.s).toBeCloseTo(400, 10);
  });

  it.each([
    [{ x: 10, y: 10, w: 0, h: 100 }],
    [{ x: 10, y: 10, w: 100, h: -1 }],
  ])('ignores a fit box without area %o', (box) => {
    expect(panFitContain(800, 800, 1000, 500, box, PAN_ZOOM_MIN, PAN_ZOOM_MAX)).toEqual({ tx: 0, ty: 200, s: 0.8 });
  });

  it('contain clamps to the bounds and still centres', () => {
    const t = panFitContain(800, 600, 4, 3, undefined, PAN_ZOOM_MIN, PAN_ZOOM_MAX);
    expect(t).toEqual({ tx: 400 - 2 * 64, ty: 300 - 1.5 * 64, s: 64 });
  });

  it('width fills the width, centred horizontally and top-aligned', () => {
    expect(panFitWidth(800, 400, PAN_ZOOM_MIN, PAN_ZOOM_MAX)).toEqual({ tx: 0, ty: 0, s: 2 });
    // Clamped at 64: narrower than the viewport, so centred.
    expect(panFitWidth(800, 10, PAN_ZOOM_MIN, PAN_ZOOM_MAX)).toEqual({ tx: 80, ty: 0, s: 64 });
  });
});

describe('pan-and-zoom zoom at a point', () => {
  it('keeps the content point under the cursor fixed', () => {
    const t = { tx: 30, ty: -20, s: 2 };
    const next = zoomAtPoint(t, 300, 200, PAN_ZOOM_STEP, PAN_ZOOM_MIN, PAN_ZOOM_MAX);
    expect(next).not.toBeNull();
    if (!next) return;
    expect(next.s).toBe(2.5);
    expect((300 - next.tx) / next.s).toBeCloseTo((300 - t.tx) / t.s, 10);
    expect((200 - next.ty) / next.s).toBeCloseTo((200 - t.ty) / t.s, 10);
  });

  it.each([
    [64, PAN_ZOOM_STEP],
    [PAN_ZOOM_MIN, 1 / PAN_ZOOM_STEP],
  ])('does nothing beyond the bound at scale %f', (s, factor) => {
    expect(zoomAtPoint({ tx: 5, ty: 5, s }, 100, 100, factor, PAN_ZOOM_MIN, PAN_ZOOM_MAX)).toBeNull();
  });

  it('clamps a step that would cross the maximum', () => {
    expect(zoomAtPoint({ tx: 0, ty: 0, s: 60 }, 0, 0, PAN_ZOOM_STEP, PAN_ZOOM_MIN, PAN_ZOOM_MAX)?.s).toBe(64);
  });
});

describe('pan-and-zoom pinch', () => {
  const start = { d0: 100, p0: { x: 200, y: 100 }, s0: 1, tx0: 10, ty0: 20 };

  it('only pans when the distance is unchanged', () => {
    expect(panPinchTransform(start, 100, { x: 230, y: 90 }, PAN_ZOOM_MIN, PAN_ZOOM_MAX)).toEqual({ tx: 40, ty: 10, s: 1 });
  });

  it('zooms about the start midpoint and follows the midpoint', () => {
    const t = panPinchTransform(start, 200, { x: 200, y: 100 }, PAN_ZOOM_MIN, PAN_ZOOM_MAX);
    expect(t.s).toBe(2);
    // The content point under p0 stays under p0.
    expect((200 - t.tx) / t.s).toBeCloseTo((200 - start.tx0) / start.s0, 10);
    expect((100 - t.ty) / t.s).toBeCloseTo((100 - start.ty0) / start.s0, 10);
  });

  it('clamps the scale', () => {
    expect(panPinchTransform({ ...start, s0: 50 }, 1000, start.p0, PAN_ZOOM_MIN, PAN_ZOOM_MAX).s).toBe(64);
  });
});

describe('auto-fit key', () => {
  it.each([
    [800, 600, undefined, '800x600|'],
    [800, 600, null, '800x600|'],
    [800, 600, { x: 1, y: 2, w: 30, h: 40 }, '800x600|1,2,30,40'],
  ])('%f x %f with box %o is %s', (w, h, box, expected) => {
    expect(fitKey(w, h, box)).toBe(expected);
  });

  it.each([
    // prev, next, refit, interacted, due
    [null, '800x600|', false, false, true],
    [null, '800x600|', false, true, true],
    ['800x600|', '800x600|', true, false, false],
    ['800x600|', '900x600|', false, false, false],
    ['800x600|', '800x600|1,2,3,4', false, true, true],
    ['800x600|1,2,3,4', '800x600|1,2,3,5', false, false, true],
    ['800x600|', '900x600|', true, false, true],
    ['800x600|', '900x600|', true, true, false],
  ])('from %s to %s (refit %s, interacted %s): %s', (prev, next, refit, interacted, due) => {
    expect(shouldAutoFit(prev, next, refit, interacted)).toBe(due);
  });

  it.each([
    [null, 'none'],
    [{ tx: 12.5, ty: -3, s: 0.75 }, 'translate(12.5px, -3px) scale(0.75)'],
  ])('transform %o is written as %s', (t, expected) => {
    expect(formatTransform(t)).toBe(expected);
  });
});

describe('horizontal scrollbar', () => {
  it.each([
    [500, 500, false],
    [501, 500, false],
    [502, 500, true],
    [400, 500, false],
  ])('scroll width %f over client width %f shows: %s', (scrollWidth, clientWidth, shown) => {
    expect(hScrollVisible(scrollWidth, clientWidth)).toBe(shown);
  });

  it.each([
    [0, 10],
    [17, 17],
  ])('native bar height %f gives %f', (native, expected) => {
    expect(hScrollBarHeight(native)).toBe(expected);
  });

  it.each([
    // scrollLeft, scrollWidth, clientWidth, left, width
    [0, 1000, 500, 0, 250],
    [500, 1000, 500, 250, 250],
    [100, 3000, 600, 20, 120],
    [0, 100000, 500, 0, HSCROLL_MIN_THUMB],
    [99500, 100000, 500, 498, HSCROLL_MIN_THUMB],
  ])('thumb at scroll %f of %f in %f is left %f width %f', (scrollLeft, scrollWidth, clientWidth, left, width) => {
    expect(hScrollThumb(scrollLeft, scrollWidth, clientWidth)).toEqual({ left, width });
  });

  it.each([
    // pressX, trackLeft, trackWidth, scrollWidth, clientWidth, expected
    [250, 0, 500, 1000, 500, 250],
    [10, 0, 500, 1000, 500, 0],
    [490, 0, 500, 1000, 500, 500],
    [160, 60, 400, 2000, 400, 300],
  ])('press at %f on a track from %f (%f wide) scrolls to %f', (pressX, trackLeft, trackWidth, scrollWidth, clientWidth, expected) => {
    expect(hScrollTrackPress(pressX, trackLeft, trackWidth, scrollWidth, clientWidth)).toBeCloseTo(expected, 10);
  });

  it.each([
    [0, 50, 1000, 500, 100],
    [300, -25, 1000, 500, 250],
    [40, 10, 1000, 0, 40],
  ])('drag from %f by %f px scrolls to %f', (start, dx, scrollWidth, clientWidth, expected) => {
    expect(hScrollDrag(start, dx, scrollWidth, clientWidth)).toBe(expected);
  });

  it.each([
    [0, 500, 250, 0],
    [125, 500, 250, 50],
    [250, 500, 250, 100],
    [498, 500, 24, 100],
    [5, 24, 24, 100],
    [0, 24, 24, 0],
  ])('thumb left %f in %f with thumb %f reads %f', (left, width, thumb, expected) => {
    expect(hScrollAriaValue(left, width, thumb)).toBe(expected);
  });
});

describe('pinch helpers', () => {
  it.each([
    [{ x: 0, y: 0 }, { x: 3, y: 4 }, 5, { x: 1.5, y: 2 }],
    [{ x: -2, y: 5 }, { x: -2, y: 5 }, 0, { x: -2, y: 5 }],
    [{ x: 10, y: -10 }, { x: -10, y: 10 }, Math.hypot(20, 20), { x: 0, y: 0 }],
  ])('%o and %o are %f apart around %o', (a, b, distance, mid) => {
    expect(pointerDistance(a, b)).toBeCloseTo(distance, 10);
    expect(pointerMidpoint(a, b)).toEqual(mid);
  });
});

describe('clamp', () => {
  it.each([
    [5, 0, 10, 5],
    [-1, 0, 10, 0],
    [11, 0, 10, 10],
  ])('clamp(%f, %f, %f) = %f', (v, lo, hi, expected) => {
    expect(clamp(v, lo, hi)).toBe(expected);
  });
});
