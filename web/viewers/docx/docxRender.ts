import { defaultOptions, parseAsync, renderDocument, type Options } from 'docx-preview';
import { cleanFontFamily, cleanFontName } from '../common/documentFence';
import { scopeStyleElements } from '../common/scopedStyles';
import type { LoadContext } from '../common/useViewerLoad';
import { fenceRenderedNodes, guardCreatedElement } from './docxFence';

type HArg = Parameters<Options['h']>[0];

/** Every element the library builds passes through here, so none can fetch on creation. */
function guardedH(arg: HArg): Node {
  const node = defaultOptions.h(arg);
  guardCreatedElement(node);
  return node;
}

/**
 * The library's options with the effect the viewer relies on: no page width or
 * height from the document, one wrapper, no splitting at page breaks. The
 * library keeps external resources out by itself only partly; `h` closes the rest.
 */
export const DOCX_RENDER_OPTIONS: Partial<Options> = {
  ignoreWidth: true,
  ignoreHeight: true,
  inWrapper: true,
  breakPages: false,
  h: guardedH,
};

/**
 * Blocks appended before the first yield to the interface; each later batch is
 * twice the one before, up to the cap, so a long document needs few layouts.
 */
export const DOCX_FIRST_BATCH = 8;
export const DOCX_MAX_BATCH = 512;

// A paragraph that starts a new page would become a page box of its own even
// without page breaking; the column view keeps one box per section.
function flattenPageBreaks(doc: unknown): void {
  const model = doc as {
    documentPart?: { body?: { children?: Array<{ pageBreakBefore?: boolean }> } };
    stylesPart?: { styles?: Array<{ paragraphProps?: { pageBreakBefore?: boolean } }> };
  };
  for (const el of model.documentPart?.body?.children ?? []) {
    if (el && el.pageBreakBefore) el.pageBreakBefore = false;
  }
  for (const style of model.stylesPart?.styles ?? []) {
    if (style?.paragraphProps?.pageBreakBefore) style.paragraphProps.pageBreakBefore = false;
  }
}

type Model = Record<string, unknown>;
const isModel = (v: unknown): v is Model => typeof v === 'object' && v !== null;

/**
 * The library pastes font names and theme values into its style sheets as they
 * are; clean them in the parsed model first (the sheets are also confined, see
 * scopeStyleElements). Walks the whole model once.
 */
export function cleanDocxStyleValues(doc: unknown): void {
  const seen = new Set<object>();
  const stack: unknown[] = [doc];
  while (stack.length) {
    const node = stack.pop();
    if (!isModel(node) || seen.has(node)) continue;
    seen.add(node);
    for (const [key, value] of Object.entries(node)) {
      if (typeof value === 'string') {
        if (key === 'font-family') node[key] = cleanFontFamily(value);
        else if (/^(latin|ea|cs)Typeface$/.test(key)) node[key] = cleanFontName(value);
      } else if (isModel(value)) {
        stack.push(value);
      }
    }
  }
  const model = doc as {
    themePart?: { theme?: { colorScheme?: { colors?: Record<string, unknown> } } };
    fontTablePart?: { fonts?: Array<{ name?: unknown }> };
  };
  const colors = model.themePart?.theme?.colorScheme?.colors;
  for (const [name, value] of Object.entries(colors ?? {})) {
    if (typeof value !== 'string' || !/^[0-9a-f]{6}$/i.test(value)) delete colors![name];
  }
  for (const font of model.fontTablePart?.fonts ?? []) {
    if (typeof font?.name === 'string') font.name = cleanFontName(font.name);
  }
}

function yieldToInterface(): Promise<void> {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

/**
 * The blocks to append progressively: the body content of every section. The
 * sections themselves (with headers and footers) go in at once, empty.
 */
function detachBlocks(nodes: readonly Node[]): Array<[Element, Node]> {
  const blocks: Array<[Element, Node]> = [];
  for (const node of nodes) {
    if (!(node instanceof Element) || !node.classList.contains('docx-wrapper')) continue;
    for (const section of Array.from(node.children)) {
      for (const article of Array.from(section.children)) {
        if (article.localName !== 'article') continue;
        for (const child of Array.from(article.childNodes)) {
          blocks.push([article, child]);
          article.removeChild(child);
        }
      }
    }
  }
  return blocks;
}

/**
 * Parses and renders a DOCX into `container`. Resolves when every block is in
 * the page; a superseded load stops at its next step and leaves the container
 * alone. The object URLs the render makes belong to the load's scope.
 */
export async function renderDocx(
  data: ArrayBuffer | Uint8Array,
  container: HTMLElement,
  { signal, scope }: Pick<LoadContext, 'signal' | 'scope'>,
  onFirstContent?: () => void,
): Promise<void> {
  const doc = await parseAsync(data, DOCX_RENDER_OPTIONS);
  if (signal.aborted) return;
  flattenPageBreaks(doc);
  cleanDocxStyleValues(doc);
  const nodes = await renderDocument(doc, DOCX_RENDER_OPTIONS);
  for (const url of fenceRenderedNodes(nodes)) scope.add(() => URL.revokeObjectURL(url));
  scopeStyleElements(nodes);
  if (signal.aborted) return;

  const blocks = detachBlocks(nodes);
  container.replaceChildren(...nodes);
  let batch = DOCX_FIRST_BATCH;
  for (let i = 0; i < blocks.length; i += batch, batch = Math.min(batch * 2, DOCX_MAX_BATCH)) {
    for (const [article, child] of blocks.slice(i, i + batch)) article.appendChild(child);
    if (i === 0) onFirstContent?.();
    await yieldToInterface();
    if (signal.aborted) return;
  }
  if (blocks.length === 0) {
    // A valid document without content still shows its blank page.
    for (const node of nodes) if (node instanceof Element && node.classList.contains('docx-wrapper')) node.setAttribute('data-empty', '');
    onFirstContent?.();
  }
}
