// Sizes of SVG pictures: the intrinsic size an SVG declares, and a viewBox
// widened to the drawing when converted pages draw outside their paper.
import { sanitizeSvgInPlace } from '../common/svgSanitize';

export interface SvgSize {
  width: number;
  height: number;
}

export interface ViewBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** CSS px per unit; any other unit (percent included) gives no size. */
const UNIT_PX: Record<string, number> = {
  '': 1,
  px: 1,
  pt: 96 / 72,
  pc: 16,
  mm: 96 / 25.4,
  cm: 96 / 2.54,
  in: 96,
};

/** Share of the viewBox a drawing may spill over before the viewBox is refitted. */
export const VIEWBOX_TOLERANCE = 0.01;

const LENGTH = /^\s*([+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:e[+-]?\d+)?)\s*([a-z%]*)\s*$/i;

/** A length attribute in CSS px; 0 for a missing, relative, unknown or non-positive one. */
export function lengthToPx(value: string | null | undefined): number {
  if (value == null) return 0;
  const m = LENGTH.exec(value);
  if (!m) return 0;
  const factor = UNIT_PX[m[2].toLowerCase()];
  if (factor === undefined) return 0;
  const px = Number(m[1]) * factor;
  return Number.isFinite(px) && px > 0 ? px : 0;
}

/** Four finite numbers separated by blanks or commas, with a positive width and height. */
export function parseViewBox(value: string | null | undefined): ViewBox | null {
  if (value == null) return null;
  const parts = value.trim().split(/[\s,]+/);
  if (parts.length !== 4) return null;
  const n = parts.map((p) => (p === '' ? NaN : Number(p)));
  if (!n.every(Number.isFinite)) return null;
  const [x, y, width, height] = n;
  return width > 0 && height > 0 ? { x, y, width, height } : null;
}

function attribute(tag: string, name: string): string | null {
  const m = new RegExp(`(?:^|\\s)${name}\\s*=\\s*(?:"([^"]*)"|'([^']*)')`).exec(tag);
  return m ? (m[1] ?? m[2]) : null;
}

/**
 * The size an SVG text declares on its first `<svg>` tag: width and height when
 * both are absolute and positive, else the viewBox's, else 0 × 0.
 */
export function svgIntrinsicSize(text: string): SvgSize {
  const m = /<svg(?=[\s>/])[^>]*>/i.exec(text);
  if (!m) return { width: 0, height: 0 };
  const tag = m[0].slice(4);
  const width = lengthToPx(attribute(tag, 'width'));
  const height = lengthToPx(attribute(tag, 'height'));
  if (width > 0 && height > 0) return { width, height };
  const box = attribute(tag, 'viewBox');
  const parts = box === null ? [] : box.trim().split(/[\s,]+/).map(Number);
  const vw = parts[2];
  const vh = parts[3];
  if (vw > 0 && vh > 0 && Number.isFinite(vw) && Number.isFinite(vh)) return { width: vw, height: vh };
  return { width: 0, height: 0 };
}

const round = (value: number, digits: number) => {
  const f = 10 ** digits;
  return Math.round(value * f) / f;
};

export interface FittedViewBox {
  viewBox: string;
  width: string;
  height: string;
}

/**
 * Decides whether a drawing's bounding box spills over its viewBox by more than
 * the tolerance; if so, the viewBox, width and height that frame the drawing.
 * `rootWidthPx` is the root's width in CSS px (0 when missing or not absolute).
 */
export function refitViewBox(viewBox: ViewBox, box: ViewBox, rootWidthPx: number): FittedViewBox | null {
  if (!(box.width > 0 && box.height > 0)) return null;
  const dx = viewBox.width * VIEWBOX_TOLERANCE;
  const dy = viewBox.height * VIEWBOX_TOLERANCE;
  const inside =
    box.x >= viewBox.x - dx &&
    box.y >= viewBox.y - dy &&
    box.x + box.width <= viewBox.x + viewBox.width + dx &&
    box.y + box.height <= viewBox.y + viewBox.height + dy;
  if (inside) return null;
  const ratio = (rootWidthPx > 0 ? rootWidthPx : viewBox.width) / viewBox.width;
  return {
    viewBox: [box.x, box.y, box.width, box.height].map((v) => round(v, 4)).join(' '),
    width: `${round(box.width * ratio, 2)}px`,
    height: `${round(box.height * ratio, 2)}px`,
  };
}

/** The drawing's box, measured on a copy of the (already sanitised) root in a hidden holder. */
function measure(root: Element): ViewBox | null {
  const holder = document.createElement('div');
  holder.style.cssText = 'position:absolute;left:-99999px;top:0;width:0;height:0;overflow:hidden;visibility:hidden';
  const copy = document.importNode(root, true) as Element;
  holder.appendChild(copy);
  document.body.appendChild(holder);
  try {
    const b = (copy as SVGGraphicsElement).getBBox();
    return { x: b.x, y: b.y, width: b.width, height: b.height };
  } finally {
    holder.remove();
  }
}

/**
 * A converted page whose drawing lies outside its paper gets a viewBox equal to
 * the drawing, so nothing is cut off. The input comes back unchanged whenever
 * the drawing fits (within the tolerance) or any step fails.
 */
export function fitSvgViewBoxToContent(svg: string): string {
  try {
    const doc = new DOMParser().parseFromString(svg, 'image/svg+xml');
    const root = doc.documentElement;
    if (root.localName !== 'svg' || doc.getElementsByTagName('parsererror').length > 0) return svg;
    const viewBox = parseViewBox(root.getAttribute('viewBox'));
    if (!viewBox) return svg;
    // Converter output is hostile like the file it came from: it is cleaned in the parser's
    // inert document before a copy of it is laid out in the page to be measured.
    sanitizeSvgInPlace(root);
    const box = measure(root);
    if (!box) return svg;
    const fitted = refitViewBox(viewBox, box, lengthToPx(root.getAttribute('width')));
    if (!fitted) return svg;
    root.setAttribute('viewBox', fitted.viewBox);
    root.setAttribute('width', fitted.width);
    root.setAttribute('height', fitted.height);
    return new XMLSerializer().serializeToString(root);
  } catch {
    return svg;
  }
}
