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
  if (!model || !Array.isArray(model.entities)) throw new Error('no drawing in the DXF text');
  return model;
}
