import { describe, expect, it } from 'vitest';
import {
  EMPTY_FIT_BOX,
  fitView,
  panView,
  pinchFactor,
  pinchView,
  viewFrustum,
  zoomAbout,
  zoomRange,
  type CadView,
  type FitBox,
} from './cadCamera';

const box = (x0: number, y0: number, x1: number, y1: number): FitBox => ({ x0, y0, x1, y1 });
const closeView = (actual: CadView, expected: CadView) => {
  expect(actual.cx).toBeCloseTo(expected.cx, 9);
  expect(actual.cy).toBeCloseTo(expected.cy, 9);
  expect(actual.scale).toBeCloseTo(expected.scale, 12);
};

describe('fitView', () => {
  it.each<[string, FitBox, number, number, CadView]>([
    // margin 5 % of 100 on each side: 110 × 110 padded
    ['square box in a square viewport', box(0, 0, 100, 100), 550, 550, { cx: 50, cy: 50, scale: 0.2 }],
    // twice as wide as the viewport's aspect: the width decides
    ['wide box', box(-100, -25, 100, 25), 800, 600, { cx: 0, cy: 0, scale: 220 / 800 }],
    ['tall box', box(10, 0, 20, 1000), 800, 600, { cx: 15, cy: 500, scale: 1100 / 600 }],
    // the empty drawing's box: margin from the at-least-one rule (max(2, 2, 1) × 0.05)
    ['empty drawing', EMPTY_FIT_BOX, 1000, 1000, { cx: 0, cy: 0, scale: 0.02 }],
    // tiny drawing: the scale does not go below 0.02 per pixel
    ['tiny box', box(0, 0, 0.5, 0.5), 800, 600, { cx: 0.25, cy: 0.25, scale: 0.02 }],
    // a single point still gets a 1-unit based margin
    ['a point', box(3, 4, 3, 4), 10, 10, { cx: 3, cy: 4, scale: 0.02 }],
    ['huge box is held at 1e9', box(0, 0, 1e13, 1e13), 100, 100, { cx: 5e12, cy: 5e12, scale: 1e9 }],
  ])('%s', (_label, fitBox, w, h, expected) => {
    closeView(fitView(fitBox, w, h), expected);
  });

  it.each([
    [0, 600],
    [800, 0],
    [-1, 600],
    [NaN, 600],
  ])('a viewport of %d × %d gives the initial view', (w, h) => {
    expect(fitView(box(0, 0, 100, 100), w, h)).toEqual({ cx: 0, cy: 0, scale: 1 });
  });

  it('keeps the whole padded box in view', () => {
    const b = box(-7, 3, 1234, 98);
    const v = fitView(b, 640, 480);
    const f = viewFrustum(v, 640, 480);
    expect(f.left).toBeLessThanOrEqual(b.x0);
    expect(f.right).toBeGreaterThanOrEqual(b.x1);
    expect(f.bottom).toBeLessThanOrEqual(b.y0);
    expect(f.top).toBeGreaterThanOrEqual(b.y1);
  });
});

describe('zoomRange', () => {
  it.each([
    [1, 1 / 256, 128],
    [0.5, 0.5 / 256, 64],
    [0, 1e-6, 1e9],
    [-3, 1e-6, 1e9],
  ])('fit scale %d → %d … %d', (fitScale, min, max) => {
    expect(zoomRange(fitScale)).toEqual({ min, max });
  });
});

describe('zoomAbout', () => {
  const range = zoomRange(1);
  const start: CadView = { cx: 0, cy: 0, scale: 1 };

  it.each<[string, number, number, number, CadView]>([
    ['in about the centre', 1.25, 400, 300, { cx: 0, cy: 0, scale: 0.8 }],
    ['out about the centre', 1 / 1.25, 400, 300, { cx: 0, cy: 0, scale: 1.25 }],
    // the drawing point under (800, 0) is (400, 300); it stays there
    ['in about the upper right corner', 1.25, 800, 0, { cx: 400 - 400 * 0.8, cy: 300 - 300 * 0.8, scale: 0.8 }],
    ['out about the lower left corner', 0.8, 0, 600, { cx: -400 + 400 * 1.25, cy: -300 + 300 * 1.25, scale: 1.25 }],
  ])('%s', (_label, factor, px, py, expected) => {
    closeView(zoomAbout(start, factor, px, py, 800, 600, range), expected);
  });

  it('keeps the drawing point under the pointer', () => {
    const view: CadView = { cx: 12, cy: -7, scale: 0.37 };
    const at = (v: CadView, px: number, py: number) => [v.cx + (px - 400) * v.scale, v.cy - (py - 300) * v.scale];
    const next = zoomAbout(view, 1.25, 123, 456, 800, 600, range);
    const [bx, by] = at(view, 123, 456);
    const [ax, ay] = at(next, 123, 456);
    expect(ax).toBeCloseTo(bx, 9);
    expect(ay).toBeCloseTo(by, 9);
  });

  it('stops at fitScale / 256 zooming in and at fitScale × 128 zooming out', () => {
    let view: CadView = { cx: 0, cy: 0, scale: 2 };
    const limits = zoomRange(2);
    for (let i = 0; i < 60; i++) view = zoomAbout(view, 1.25, 10, 10, 800, 600, limits);
    expect(view.scale).toBe(2 / 256);
    // once at the limit nothing changes, not even the centre
    expect(zoomAbout(view, 1.25, 700, 20, 800, 600, limits)).toBe(view);
    for (let i = 0; i < 80; i++) view = zoomAbout(view, 1 / 1.25, 10, 10, 800, 600, limits);
    expect(view.scale).toBe(2 * 128);
    expect(zoomAbout(view, 1 / 1.25, 700, 20, 800, 600, limits)).toBe(view);
  });
});

describe('panView', () => {
  it.each<[CadView, number, number, CadView]>([
    [{ cx: 0, cy: 0, scale: 1 }, 10, 0, { cx: -10, cy: 0, scale: 1 }],
    // dragging down moves the drawing down: the centre goes up in drawing y
    [{ cx: 0, cy: 0, scale: 2 }, 0, 10, { cx: 0, cy: 20, scale: 2 }],
    [{ cx: 5, cy: 5, scale: 0.5 }, -4, -6, { cx: 7, cy: 2, scale: 0.5 }],
  ])('%j dragged by (%d, %d) → %j', (start, dx, dy, expected) => {
    expect(panView(start, dx, dy)).toEqual(expected);
  });
});

describe('pinch', () => {
  it.each<[number, number, number | null]>([
    [100, 200, 2],
    [100, 50, 0.5],
    [100, 100, null],
    [100, 5000, 10],
    [100, 1, 0.1],
    [0, 50, null],
  ])('start %d, now %d → factor %s', (d0, d, factor) => {
    expect(pinchFactor(d0, d)).toBe(factor);
  });

  it('zooms about the start midpoint, then follows the midpoint', () => {
    const start: CadView = { cx: 0, cy: 0, scale: 1 };
    const range = zoomRange(1);
    // spread to twice the distance about the centre, midpoint unmoved
    closeView(pinchView(start, 2, { x: 400, y: 300 }, { x: 400, y: 300 }, 800, 600, range), { cx: 0, cy: 0, scale: 0.5 });
    // same spread, the midpoint moved 100 px right: the drawing follows the fingers
    closeView(pinchView(start, 2, { x: 400, y: 300 }, { x: 500, y: 300 }, 800, 600, range), { cx: -50, cy: 0, scale: 0.5 });
    // the drawing point under the start midpoint ends under the current midpoint
    const v = pinchView(start, 3, { x: 100, y: 100 }, { x: 150, y: 80 }, 800, 600, range);
    const under = (view: CadView, x: number, y: number) => [view.cx + (x - 400) * view.scale, view.cy - (y - 300) * view.scale];
    const [sx, sy] = under(start, 100, 100);
    const [ex, ey] = under(v, 150, 80);
    expect(ex).toBeCloseTo(sx, 9);
    expect(ey).toBeCloseTo(sy, 9);
  });
});

describe('viewFrustum', () => {
  it.each([
    [{ cx: 0, cy: 0, scale: 1 }, 800, 600, { x: 0, y: 0 }, { left: -400, right: 400, top: 300, bottom: -300 }],
    [{ cx: 10, cy: 20, scale: 0.5 }, 100, 50, { x: 0, y: 0 }, { left: -15, right: 35, top: 32.5, bottom: 7.5 }],
    // the scene holds drawing − origin
    [{ cx: 1e6 + 5, cy: 2e6, scale: 1 }, 10, 10, { x: 1e6, y: 2e6 }, { left: 0, right: 10, top: 5, bottom: -5 }],
  ])('%j in %d × %d', (view, w, h, origin, expected) => {
    expect(viewFrustum(view, w, h, origin)).toEqual(expected);
  });
});
