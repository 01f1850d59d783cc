import { describe, expect, test } from 'vitest';
import { backingSize, measuredSlideSize, slideSizeFromEmu, slidesToRelease } from './pptxModel';

describe('slideSizeFromEmu', () => {
  test.each([
    ['4:3', { cx: 9144000, cy: 6858000 }, { width: 960, height: 720 }],
    ['16:9', { cx: 12192000, cy: 6858000 }, { width: 1280, height: 720 }],
    ['zero width', { cx: 0, cy: 6858000 }, { width: 960, height: 540 }],
    ['negative', { cx: -1, cy: 6858000 }, { width: 960, height: 540 }],
    ['infinite', { cx: Infinity, cy: 6858000 }, { width: 960, height: 540 }],
    ['NaN', { cx: NaN, cy: 1 }, { width: 960, height: 540 }],
    ['strings', { cx: '9144000', cy: '6858000' }, { width: 960, height: 540 }],
    ['missing', undefined, { width: 960, height: 540 }],
  ])('%s', (_, dims, size) => {
    expect(slideSizeFromEmu(dims)).toEqual(size);
  });
});

test('backing store is twice the displayed size, rounded', () => {
  expect(backingSize({ width: 960, height: 540 })).toEqual({ width: 1920, height: 1080 });
  expect(backingSize({ width: 100.3, height: 50.2 })).toEqual({ width: 201, height: 100 });
});

describe('measuredSlideSize', () => {
  const current = { width: 960, height: 540 };
  test.each([
    ['displayed size wins', { width: 1280, height: 720 }, { width: 2, height: 2 }, { width: 1280, height: 720 }],
    ['backing size halved', { width: NaN, height: 0 }, { width: 1920, height: 1440 }, { width: 960, height: 720 }],
    ['current when neither', { width: 0, height: 0 }, { width: 0, height: 0 }, current],
  ])('%s', (_, displayed, backing, expected) => {
    expect(measuredSlideSize(displayed, backing, current)).toEqual(expected);
  });
});

describe('slidesToRelease', () => {
  test.each([
    ['40-slide scroll to the end', range(0, 40), [], [39], range(0, 36)],
    ['within 3 of a visible slide stays', [2, 5, 8, 9], [], [5], [9]],
    ['being drawn is never released', [0, 20], [0], [20], []],
    ['nothing visible releases all', [1, 2], [], [], [1, 2]],
    ['two visible windows', [0, 4, 10, 14, 21], [], [1, 17], [10, 21]],
  ])('%s', (_, drawn, drawing, visible, expected) => {
    expect(slidesToRelease(drawn, new Set(drawing), visible)).toEqual(expected);
  });
});

function range(from: number, to: number): number[] {
  return Array.from({ length: to - from }, (_, i) => from + i);
}
