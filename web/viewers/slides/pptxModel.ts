// Plain arithmetic of the slide strip: slide size, backing size and which
// drawn slides may keep their bitmaps.

export interface SlideSize {
  width: number;
  height: number;
}

export const DEFAULT_SLIDE_SIZE: SlideSize = { width: 960, height: 540 };
export const PIXEL_RATIO = 2;
export const KEEP_DISTANCE = 3;
export const LOOK_AHEAD_PX = 200;
export const EMU_PER_INCH = 914400;

const positive = (n: unknown): n is number => typeof n === 'number' && Number.isFinite(n) && n > 0;

/** CSS pixel size of a slide from the library's EMU dimensions; the default when they are not usable. */
export function slideSizeFromEmu(dims: unknown): SlideSize {
  const d = dims as { cx?: unknown; cy?: unknown } | null | undefined;
  if (!d || !positive(d.cx) || !positive(d.cy)) return DEFAULT_SLIDE_SIZE;
  return { width: (d.cx / EMU_PER_INCH) * 96, height: (d.cy / EMU_PER_INCH) * 96 };
}

export function backingSize(size: SlideSize): SlideSize {
  return { width: Math.round(size.width * PIXEL_RATIO), height: Math.round(size.height * PIXEL_RATIO) };
}

/** Size read back from a drawn canvas: displayed size, else backing size / ratio, else the current size. */
export function measuredSlideSize(
  displayed: SlideSize,
  backing: SlideSize,
  current: SlideSize,
): SlideSize {
  if (positive(displayed.width) && positive(displayed.height)) return { width: displayed.width, height: displayed.height };
  if (positive(backing.width) && positive(backing.height)) {
    return { width: backing.width / PIXEL_RATIO, height: backing.height / PIXEL_RATIO };
  }
  return current;
}

/** Whether slide `index` lies within the keep distance of some visible slide. */
export function nearVisible(index: number, visible: Iterable<number>, keep = KEEP_DISTANCE): boolean {
  for (const v of visible) if (Math.abs(v - index) <= keep) return true;
  return false;
}

/** Drawn slides, not being drawn, that no visible slide is near: their bitmaps go. */
export function slidesToRelease(
  drawn: Iterable<number>,
  drawing: ReadonlySet<number>,
  visible: Iterable<number>,
  keep = KEEP_DISTANCE,
): number[] {
  const seen = Array.from(visible);
  const out: number[] = [];
  for (const d of drawn) if (!drawing.has(d) && !nearVisible(d, seen, keep)) out.push(d);
  return out;
}
