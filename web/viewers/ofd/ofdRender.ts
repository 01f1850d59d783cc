// One page of an OFD document as SVG markup, in millimetres. The page's
// content, its template pages in their z-order, its annotations and the seals
// stamped on it are drawn from the parsed parts; every text and attribute
// value of the file is escaped, and what may be drawn is bounded per page.
import { colourNumbers, type OfdColorSpace, type OfdDocument } from './ofdDocument';
import { fmt, svgPathData, type CommandBudget } from './ofdPath';
import { box, boolAttr, kid, kids, numAttr, numbers, type Box } from './ofdXml';

/** What one page may draw at most; past it the rest is left out and the page says so. */
export interface PageBudget extends CommandBudget {
  objects: number;
  chars: number;
}

export function pageBudget(): PageBudget {
  return { left: 2_000_000, exhausted: false, objects: 300_000, chars: 1_000_000 };
}

/** Composite units, page blocks and seals nested deeper than this are not drawn. */
const MAX_DEPTH = 16;

export interface RenderAssets {
  /** An object URL for the picture of a media resource, or null when it cannot be shown. */
  imageUrl(id: string): string | null;
  /** The CSS font-family list for a font resource. */
  fontFamily(id: string | null): string;
  /** Markup for a seal drawn at its boundary, or null when it has no picture. */
  stamp?(index: number): string | null;
}

const esc = (s: string): string =>
  s.replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c] as string);

// XML 1.0 forbids these; a page must not carry them into the live document's markup either.
const CONTROL = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\ufffe\uffff]/g;

interface Paint {
  value: string;
  opacity: number;
}

interface DrawState {
  lineWidth: number;
  join: string | null;
  cap: string | null;
  miter: number | null;
  dash: number[] | null;
  dashOffset: number | null;
  fill: Paint | null;
  stroke: Paint | null;
}

const BASE_STATE: DrawState = {
  lineWidth: 0.353,
  join: null,
  cap: null,
  miter: null,
  dash: null,
  dashOffset: null,
  fill: null,
  stroke: null,
};

const BLACK: Paint = { value: '#000', opacity: 1 };

const JOINS: Record<string, string> = { Miter: 'miter', Round: 'round', Bevel: 'bevel' };
const CAPS: Record<string, string> = { Butt: 'butt', Round: 'round', Square: 'square' };

function matrix(value: string | null): string {
  const m = numbers(value);
  if (m.length < 6) return '';
  if (m[0] === 1 && m[1] === 0 && m[2] === 0 && m[3] === 1 && m[4] === 0 && m[5] === 0) return '';
  return `matrix(${m.slice(0, 6).map(fmt).join(' ')})`;
}

/** Expands "g n v" runs of a DeltaX/DeltaY list; never more values than the text has gaps. */
export function expandDeltas(value: string | null, max: number): number[] {
  const out: number[] = [];
  if (!value) return out;
  const token = /[^\s,]+/g;
  for (let m = token.exec(value); m && out.length < max; m = token.exec(value)) {
    if (m[0] === 'g') {
      const count = Number(token.exec(value)?.[0]);
      const step = Number(token.exec(value)?.[0]);
      if (!Number.isFinite(count) || !Number.isFinite(step)) break;
      const n = Math.min(Math.max(0, Math.floor(count)), max - out.length);
      for (let k = 0; k < n; k++) out.push(step);
    } else {
      const n = Number(m[0]);
      if (Number.isFinite(n)) out.push(n);
    }
  }
  return out;
}

export class PageRenderer {
  private readonly defs: string[] = [];
  private seq = 0;
  private readonly composing = new Set<string>();

  constructor(
    private readonly doc: OfdDocument,
    private readonly assets: RenderAssets,
    /** Unique per document and page, so ids of several pages in one page never collide. */
    private readonly prefix: string,
    readonly budget: PageBudget = pageBudget(),
  ) {}

  get truncated(): boolean {
    return this.budget.exhausted;
  }

  private nextId(kind: string): string {
    return `${this.prefix}${kind}${++this.seq}`;
  }

  /** The definitions gathered while drawing (clip paths, gradients). */
  defsMarkup(): string {
    return this.defs.length ? `<defs>${this.defs.join('')}</defs>` : '';
  }

  // ------------------------------------------------------------ colours

  colour(el: Element | null, fallback: Paint | null): Paint | null {
    if (!el) return fallback;
    const axial = kid(el, 'AxialShd');
    const radial = kid(el, 'RadialShd');
    if (axial || radial) return this.gradient((axial ?? radial) as Element, axial !== null);
    const cs = this.doc.colorSpaces.get(el.getAttribute('ColorSpace') ?? '') ?? null;
    let comps = colourNumbers(el.getAttribute('Value'));
    const index = numAttr(el, 'Index');
    if (index !== null && cs && cs.palette[index]) comps = cs.palette[index];
    if (comps.length === 0) return fallback ?? BLACK;
    const alpha = numAttr(el, 'Alpha');
    return { value: cssColour(comps, cs), opacity: alpha === null ? 1 : clamp01(alpha / 255) };
  }

  private gradient(shd: Element, axial: boolean): Paint {
    const id = this.nextId('g');
    const [x1, y1] = numbers(shd.getAttribute('StartPoint'));
    const [x2, y2] = numbers(shd.getAttribute('EndPoint'));
    const stops = kids(shd, 'Segment')
      .slice(0, 64)
      .map((seg, i, all) => {
        const c = this.colour(kid(seg, 'Color'), BLACK) ?? BLACK;
        const pos = numAttr(seg, 'Position') ?? (all.length > 1 ? i / (all.length - 1) : 0);
        return `<stop offset="${fmt(clamp01(pos))}" stop-color="${esc(c.value)}" stop-opacity="${fmt(c.opacity)}"/>`;
      })
      .join('');
    const p = (n: number | undefined) => fmt(n ?? 0);
    if (axial) {
      this.defs.push(`<linearGradient id="${id}" gradientUnits="userSpaceOnUse" x1="${p(x1)}" y1="${p(y1)}" x2="${p(x2)}" y2="${p(y2)}">${stops}</linearGradient>`);
    } else {
      const r0 = numAttr(shd, 'StartRadius') ?? 0;
      const r1 = numAttr(shd, 'EndRadius') ?? 0;
      this.defs.push(
        `<radialGradient id="${id}" gradientUnits="userSpaceOnUse" fx="${p(x1)}" fy="${p(y1)}" fr="${fmt(Math.max(0, r0))}" cx="${p(x2)}" cy="${p(y2)}" r="${fmt(Math.max(0, r1))}">${stops}</radialGradient>`,
      );
    }
    return { value: `url(#${id})`, opacity: 1 };
  }

  // ------------------------------------------------------------ draw parameters

  /** A draw parameter resource over `base`, its Relative chain first; a chain that loops stops where it loops. */
  private drawParam(id: string | null, base: DrawState): DrawState {
    if (!id) return base;
    const chain: Element[] = [];
    const seen = new Set<string>();
    for (let cur: string | null = id; cur && !seen.has(cur) && chain.length < 32; ) {
      seen.add(cur);
      const el = this.doc.drawParams.get(cur);
      if (!el) break;
      chain.unshift(el);
      cur = el.getAttribute('Relative');
    }
    let state = base;
    for (const el of chain) state = this.applyDrawAttrs(el, state);
    return state;
  }

  /** Line and colour settings of an element (a DrawParam, or a graphic object itself) over `state`. */
  private applyDrawAttrs(el: Element, state: DrawState): DrawState {
    const next = { ...state };
    const lw = numAttr(el, 'LineWidth');
    if (lw !== null && lw >= 0) next.lineWidth = lw;
    const join = el.getAttribute('Join');
    if (join && JOINS[join]) next.join = JOINS[join];
    const cap = el.getAttribute('Cap');
    if (cap && CAPS[cap]) next.cap = CAPS[cap];
    const miter = numAttr(el, 'MiterLimit');
    if (miter !== null && miter >= 1) next.miter = miter;
    const dash = el.getAttribute('DashPattern');
    if (dash !== null) {
      const d = numbers(dash).filter((n) => n >= 0).slice(0, 32);
      next.dash = d.length && d.some((n) => n > 0) ? d : null;
    }
    const offset = numAttr(el, 'DashOffset');
    if (offset !== null) next.dashOffset = offset;
    const fill = kid(el, 'FillColor');
    if (fill) next.fill = this.colour(fill, BLACK);
    const stroke = kid(el, 'StrokeColor');
    if (stroke) next.stroke = this.colour(stroke, BLACK);
    return next;
  }

  private strokeAttrs(state: DrawState): string {
    const stroke = state.stroke ?? BLACK;
    let a = ` stroke="${esc(stroke.value)}" stroke-width="${fmt(state.lineWidth)}"`;
    if (stroke.opacity < 1) a += ` stroke-opacity="${fmt(stroke.opacity)}"`;
    if (state.join) a += ` stroke-linejoin="${state.join}"`;
    if (state.cap) a += ` stroke-linecap="${state.cap}"`;
    if (state.miter) a += ` stroke-miterlimit="${fmt(state.miter)}"`;
    if (state.dash) a += ` stroke-dasharray="${state.dash.map(fmt).join(' ')}"`;
    if (state.dash && state.dashOffset) a += ` stroke-dashoffset="${fmt(state.dashOffset)}"`;
    return a;
  }

  private fillAttrs(paint: Paint): string {
    return ` fill="${esc(paint.value)}"${paint.opacity < 1 ? ` fill-opacity="${fmt(paint.opacity)}"` : ''}`;
  }

  // ------------------------------------------------------------ objects

  /** Draws the children of a layer, page block or appearance. */
  drawChildren(parent: Element, state: DrawState, depth: number): string {
    let out = '';
    for (let el = parent.firstElementChild; el; el = el.nextElementSibling) {
      if (this.budget.objects <= 0) {
        this.budget.exhausted = true;
        break;
      }
      this.budget.objects--;
      out += this.drawObject(el, state, depth);
    }
    return out;
  }

  /** The content of a page or template: its layers, each with its own draw parameter. */
  drawContent(pageRoot: Element): string {
    let out = '';
    for (const layer of kids(kid(pageRoot, 'Content'), 'Layer')) {
      const state = this.drawParam(layer.getAttribute('DrawParam'), BASE_STATE);
      out += this.drawChildren(layer, state, 0);
    }
    return out;
  }

  /** A page block's children, used for annotation appearances too. */
  drawBlock(el: Element, depth = 0): string {
    return this.drawChildren(el, BASE_STATE, depth);
  }

  private drawObject(el: Element, inherited: DrawState, depth: number): string {
    if (depth > MAX_DEPTH) return '';
    switch (el.localName) {
      case 'TextObject':
        return this.wrap(el, inherited, (s) => this.text(el, s));
      case 'PathObject':
        return this.wrap(el, inherited, (s) => this.path(el, s));
      case 'ImageObject':
        return this.wrap(el, inherited, () => this.image(el));
      case 'CompositeObject':
        return this.wrap(el, inherited, (s) => this.composite(el, s, depth));
      case 'PageBlock':
        return this.wrap(el, inherited, (s) => this.drawChildren(el, s, depth + 1), false);
      default:
        return '';
    }
  }

  /**
   * The frame every graphic object shares: placed at its boundary's origin, transformed by its
   * CTM, clipped by its clip areas (which follow the CTM only when TransFlag says so), faded by Alpha.
   */
  private wrap(el: Element, inherited: DrawState, body: (state: DrawState) => string, placed = true): string {
    if (el.getAttribute('Visible') === 'false') return '';
    let state = this.drawParam(el.getAttribute('DrawParam'), inherited);
    state = this.applyDrawAttrs(el, state);
    const inner = body(state);
    if (!inner) return '';
    const boundary = placed ? box(el.getAttribute('Boundary')) : null;
    const ctm = matrix(el.getAttribute('CTM'));
    const clips = kids(kid(el, 'Clips'), 'Clip');
    const transFlag = kid(el, 'Clips')?.getAttribute('TransFlag') === 'true';
    const alpha = numAttr(el, 'Alpha');

    // With TransFlag the clip areas are in the CTM's space, else in the boundary's.
    let drawn = clips.length && transFlag ? this.clip(clips, inner) : inner;
    if (ctm) drawn = `<g transform="${ctm}">${drawn}</g>`;
    if (clips.length && !transFlag) drawn = this.clip(clips, drawn);
    const attrs: string[] = [];
    if (boundary && (boundary.x !== 0 || boundary.y !== 0)) attrs.push(`transform="translate(${fmt(boundary.x)} ${fmt(boundary.y)})"`);
    if (alpha !== null && alpha < 255) attrs.push(`opacity="${fmt(clamp01(alpha / 255))}"`);
    return attrs.length ? `<g ${attrs.join(' ')}>${drawn}</g>` : drawn;
  }

  /** Nests `drawn` in one group per clip (clips intersect); the areas of one clip are its union. */
  private clip(clips: Element[], drawn: string): string {
    for (const clip of clips.slice(0, 16)) {
      let shapes = '';
      for (const area of kids(clip, 'Area')) {
        const areaCtm = matrix(area.getAttribute('CTM'));
        const path = kid(area, 'Path');
        if (!path) continue;
        const d = svgPathData(kid(path, 'AbbreviatedData')?.textContent ?? '', this.budget);
        if (!d) continue;
        const b = box(path.getAttribute('Boundary'));
        const t = [areaCtm, b ? `translate(${fmt(b.x)} ${fmt(b.y)})` : '', matrix(path.getAttribute('CTM'))].filter(Boolean).join(' ');
        const rule = path.getAttribute('Rule') === 'Even-Odd' ? ' clip-rule="evenodd"' : '';
        shapes += `<path${t ? ` transform="${t}"` : ''} d="${d}"${rule}/>`;
      }
      if (!shapes) continue;
      const id = this.nextId('c');
      this.defs.push(`<clipPath id="${id}">${shapes}</clipPath>`);
      drawn = `<g clip-path="url(#${id})">${drawn}</g>`;
    }
    return drawn;
  }

  private path(el: Element, state: DrawState): string {
    const data = kid(el, 'AbbreviatedData')?.textContent ?? '';
    const d = svgPathData(data, this.budget);
    if (!d) return '';
    const stroke = boolAttr(el, 'Stroke', true);
    const fill = boolAttr(el, 'Fill', false);
    if (!stroke && !fill) return '';
    let a = fill ? this.fillAttrs(state.fill ?? BLACK) : ' fill="none"';
    if (fill && el.getAttribute('Rule') === 'Even-Odd') a += ' fill-rule="evenodd"';
    if (stroke) a += this.strokeAttrs(state);
    return `<path d="${d}"${a}/>`;
  }

  private text(el: Element, state: DrawState): string {
    const size = numAttr(el, 'Size');
    if (size === null || !(size > 0)) return '';
    const fill = boolAttr(el, 'Fill', true);
    const stroke = boolAttr(el, 'Stroke', false);
    let paint = fill ? this.fillAttrs(state.fill ?? BLACK) : ' fill="none"';
    if (stroke) paint += this.strokeAttrs(state);
    const family = this.assets.fontFamily(el.getAttribute('Font'));
    const weight = numAttr(el, 'Weight');
    const italic = el.getAttribute('Italic') === 'true';
    let style = ` font-size="${fmt(size)}" font-family="${esc(family)}"`;
    if (weight !== null && weight !== 400 && weight > 0) style += ` font-weight="${Math.round(Math.min(1000, weight))}"`;
    if (italic) style += ' font-style="italic"';

    let out = '';
    let x = 0;
    let y = 0;
    for (const code of kids(el, 'TextCode')) {
      const raw = (code.textContent ?? '').replace(CONTROL, '');
      const chars = Array.from(raw);
      if (chars.length === 0) continue;
      if (this.budget.chars < chars.length) {
        this.budget.exhausted = true;
        break;
      }
      this.budget.chars -= chars.length;
      x = numAttr(code, 'X') ?? x;
      y = numAttr(code, 'Y') ?? y;
      const dx = expandDeltas(code.getAttribute('DeltaX'), chars.length - 1);
      const dy = expandDeltas(code.getAttribute('DeltaY'), chars.length - 1);
      const xs = [x];
      const ys = [y];
      let cx = x;
      let cy = y;
      for (let i = 0; i < dx.length; i++) xs.push((cx += dx[i]));
      for (let i = 0; i < dy.length; i++) ys.push((cy += dy[i]));
      // Characters past the last delta take the last step again (a run of equal advances is the common case).
      const stepX = dx.length ? dx[dx.length - 1] : 0;
      const stepY = dy.length ? dy[dy.length - 1] : 0;
      if (dx.length && dx.length < chars.length - 1) for (let i = dx.length; i < chars.length - 1; i++) xs.push((cx += stepX));
      if (dy.length && dy.length < chars.length - 1) for (let i = dy.length; i < chars.length - 1; i++) ys.push((cy += stepY));
      out += `<text x="${xs.map(fmt).join(' ')}" y="${ys.map(fmt).join(' ')}">${esc(raw)}</text>`;
      x = cx + stepX;
      y = cy;
    }
    return out ? `<g${style}${paint}>${out}</g>` : '';
  }

  private image(el: Element): string {
    const url = this.assets.imageUrl(el.getAttribute('ResourceID') ?? '');
    if (!url) return '';
    return `<image href="${esc(url)}" x="0" y="0" width="1" height="1" preserveAspectRatio="none"/>`;
  }

  private composite(el: Element, state: DrawState, depth: number): string {
    const id = el.getAttribute('ResourceID') ?? '';
    const unit = this.doc.composites.get(id);
    // A unit drawn inside itself is a loop: it is drawn once, at the outer level.
    if (!unit?.content || this.composing.has(id)) return '';
    this.composing.add(id);
    try {
      return this.drawChildren(unit.content, state, depth + 1);
    } finally {
      this.composing.delete(id);
    }
  }
}

function clamp01(n: number): number {
  return Math.max(0, Math.min(1, n));
}

function cssColour(comps: number[], cs: OfdColorSpace | null): string {
  const max = cs ? 2 ** Math.min(16, Math.max(1, cs.bits)) - 1 : 255;
  const norm = comps.map((c) => clamp01(c / max));
  const type = cs?.type ?? (comps.length === 1 ? 'GRAY' : comps.length >= 4 ? 'CMYK' : 'RGB');
  let r: number;
  let g: number;
  let b: number;
  if (type === 'GRAY' || norm.length < 3) {
    r = g = b = norm[0] ?? 0;
  } else if (type === 'CMYK' && norm.length >= 4) {
    const [c, m, y, k] = norm;
    r = (1 - c) * (1 - k);
    g = (1 - m) * (1 - k);
    b = (1 - y) * (1 - k);
  } else {
    [r, g, b] = norm;
  }
  const to = (v: number) => Math.round(v * 255);
  return `rgb(${to(r)},${to(g)},${to(b)})`;
}

/** Wraps drawn content in the page's SVG element, in millimetres. */
export function pageSvg(area: Box, body: string, defs: string, label: string): string {
  const vb = `${fmt(area.x)} ${fmt(area.y)} ${fmt(area.w)} ${fmt(area.h)}`;
  return `<svg xmlns="http://www.w3.org/2000/svg" class="ofd-page-svg" xml:space="preserve" viewBox="${vb}" width="100%" height="100%" role="img" aria-label="${esc(label)}">${defs}${body}</svg>`;
}

export { esc };
