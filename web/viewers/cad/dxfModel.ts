/** The parts of a parsed drawing this viewer touches; the rest passes through untouched. */
export interface DxfEntity {
  type: string;
  [key: string]: unknown;
}

export interface DxfTextStyle {
  styleName?: string;
  /** The style's font file as this parser names it (group 3). */
  font?: string;
  fontFile?: string;
  [key: string]: unknown;
}

export interface DxfBlock {
  name?: string;
  entities?: DxfEntity[];
  [key: string]: unknown;
}

type StyleTable = { styles?: Record<string, DxfTextStyle> | DxfTextStyle[] };

export interface DxfModel {
  header?: Record<string, unknown>;
  tables?: Record<string, unknown> & { style?: StyleTable; STYLE?: StyleTable; STYLES?: StyleTable };
  blocks?: Record<string, DxfBlock>;
  entities: DxfEntity[];
  [key: string]: unknown;
}

const SERIF_FILES = new Set(['romans', 'romanc', 'romand', 'romant', 'scripts', 'scriptc']);
const SERIF_WORDS = ['times', 'roman', 'georgia', 'garamond', 'palatino', 'cambria', 'bodoni', 'century', 'bookman', 'serif'];

/** Whether a style's font file names a serif (or script) design. */
export function isSerifFontFile(name: string): boolean {
  const base = name.toLowerCase().replace(/\.(shx|ttf|otf)$/, '');
  return SERIF_FILES.has(base) || SERIF_WORDS.some((word) => base.includes(word));
}

const FONT_FILE_KEYS = ['font', 'fontFile'] as const;

/** Serif text styles are drawn with the plain `txt` font: sets their font file in place. */
export function normalizeStyleFonts(model: DxfModel): void {
  const tables = model.tables;
  if (!tables) return;
  for (const table of [tables.style, tables.STYLE, tables.STYLES]) {
    const styles = table?.styles;
    if (!styles || typeof styles !== 'object') continue;
    for (const style of Object.values(styles)) {
      if (!style) continue;
      for (const key of FONT_FILE_KEYS) {
        const file = style[key];
        if (typeof file === 'string' && isSerifFontFile(file)) style[key] = 'txt';
      }
    }
  }
}

const TEXT_TYPES = new Set(['TEXT', 'MTEXT', 'ATTDEF']);
const isNotText = (entity: DxfEntity) => !TEXT_TYPES.has(entity.type);

/** A shallow copy without TEXT, MTEXT and ATTDEF, in the drawing and in every block. */
export function withoutTextEntities(model: DxfModel): DxfModel {
  const blocks: Record<string, DxfBlock> | undefined = model.blocks
    ? Object.fromEntries(
        Object.entries(model.blocks).map(([name, block]) => [
          name,
          Array.isArray(block.entities) ? { ...block, entities: block.entities.filter(isNotText) } : block,
        ]),
      )
    : undefined;
  return { ...model, entities: (model.entities ?? []).filter(isNotText), ...(blocks ? { blocks } : {}) };
}

export type SyncDxfParser = (text: string) => DxfModel | null;
export type AsyncDxfParser = (text: string) => Promise<DxfModel | null>;

/** The error the asynchronous parser throws when retrying on this thread would not help. */
export class DxfParseGiveUp extends Error {
  override name = 'DxfParseGiveUp';
}

/**
 * Parses off the interface thread first; on a failure, once more on it. A parser that ran
 * out of time is not retried here, where it would hang the page instead.
 */
export async function parseDxfText(text: string, parseSync: SyncDxfParser, parseAsync?: AsyncDxfParser): Promise<DxfModel> {
  let model: DxfModel | null = null;
  if (parseAsync) {
    try {
      model = await parseAsync(text);
    } catch (error) {
      if (error instanceof DxfParseGiveUp || (error instanceof DOMException && error.name === 'AbortError')) throw error;
      console.warn('[CadViewer] background parse failed; parsing here', error);
    }
  }
  model ??= parseSync(text);
  if (!model || typeof model !== 'object') throw new Error('no drawing in the DXF text');
  // A drawing may have no ENTITIES section at all (a block library): nothing in model space.
  if (!Array.isArray(model.entities)) model.entities = [];
  return withBlockLibraryShown(model);
}

type Box = { x0: number; y0: number; x1: number; y1: number };

function pointsOf(entity: DxfEntity): { x: number; y: number; r?: number }[] {
  const out: { x: number; y: number; r?: number }[] = [];
  const add = (p: unknown, r?: number) => {
    const q = p as { x?: unknown; y?: unknown } | null;
    if (q && typeof q.x === 'number' && typeof q.y === 'number' && Number.isFinite(q.x) && Number.isFinite(q.y)) out.push({ x: q.x, y: q.y, r });
  };
  for (const key of ['vertices', 'controlPoints', 'fitPoints']) {
    const list = entity[key];
    if (Array.isArray(list)) list.forEach((p) => add(p));
  }
  for (const key of ['position', 'startPoint', 'endPoint', 'insertionPoint']) add(entity[key]);
  add(entity.center, typeof entity.radius === 'number' ? Math.abs(entity.radius) : undefined);
  return out;
}

/** The extent of a block's own entities, roughly (points, circles by their radius); none when it has no coordinates. */
function roughBounds(entities: DxfEntity[]): Box | null {
  let box: Box | null = null;
  for (const entity of entities) {
    for (const { x, y, r = 0 } of pointsOf(entity)) {
      box = box
        ? { x0: Math.min(box.x0, x - r), y0: Math.min(box.y0, y - r), x1: Math.max(box.x1, x + r), y1: Math.max(box.y1, y + r) }
        : { x0: x - r, y0: y - r, x1: x + r, y1: y + r };
    }
  }
  return box;
}

/**
 * A drawing with nothing in model space but block definitions (a library of symbols, title
 * blocks) shows those blocks, side by side in rows, instead of an empty sheet: one INSERT per
 * named block that has entities. Layouts and anonymous blocks (`*…`) are left out. Any other
 * drawing is returned as it is.
 */
export function withBlockLibraryShown(model: DxfModel): DxfModel {
  if (model.entities.length > 0 || !model.blocks) return model;
  const shown: { name: string; base: { x: number; y: number }; box: Box }[] = [];
  for (const [key, block] of Object.entries(model.blocks)) {
    const name = typeof block.name === 'string' ? block.name : key;
    if (name.startsWith('*') || !Array.isArray(block.entities) || block.entities.length === 0) continue;
    const box = roughBounds(block.entities);
    if (!box) continue;
    const base = block.position as { x?: number; y?: number } | undefined;
    shown.push({ name, base: { x: base?.x ?? 0, y: base?.y ?? 0 }, box });
  }
  if (shown.length === 0) return model;
  const width = (b: Box) => Math.max(b.x1 - b.x0, 1e-9);
  const height = (b: Box) => Math.max(b.y1 - b.y0, 1e-9);
  const gap = Math.max(...shown.map(({ box }) => Math.max(width(box), height(box)))) * 0.25;
  // Rows about as wide as the whole set would be tall if it were square.
  const rowWidth = Math.sqrt(shown.reduce((sum, { box }) => sum + (width(box) + gap) * (height(box) + gap), 0));
  const entities: DxfEntity[] = [];
  let x = 0;
  let y = 0;
  let rowHeight = 0;
  for (const { name, base, box } of shown) {
    if (x > 0 && x + width(box) > rowWidth) {
      x = 0;
      y -= rowHeight + gap;
      rowHeight = 0;
    }
    // The block's lower left corner at (x, y − its height): rows run downwards.
    entities.push({ type: 'INSERT', name, layer: '0', position: { x: x - (box.x0 - base.x), y: y - height(box) - (box.y0 - base.y), z: 0 } });
    x += width(box) + gap;
    rowHeight = Math.max(rowHeight, height(box));
  }
  return { ...model, entities };
}
