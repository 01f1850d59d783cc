// The document structure of an OFD package: the entry file, the first
// document body, its pages and template pages, the resources they draw with,
// the annotations per page and the seals of its signatures.
import { OfdError, resolvePart, type OfdPackage } from './ofdPackage';
import { box, kid, kidText, kids, numbers, parseXml, type Box } from './ofdXml';

export const OFD_NO_ENTRY = '此文件缺少 OFD.xml 或文档主体，不是有效的 OFD 文档。';
export const OFD_NO_PAGES = '此 OFD 文档没有可显示的页面。';

/** Pages listed beyond this are not shown (a listing of a million pages is an attack, not a document). */
export const MAX_PAGES = 5000;
/** Resource and annotation files read per document. */
const MAX_LISTED_FILES = 200;

/** A4 when a document gives no page area. */
const DEFAULT_BOX: Box = { x: 0, y: 0, w: 210, h: 297 };

export interface OfdPageRef {
  id: string;
  path: string;
}

export interface OfdTemplate {
  id: string;
  path: string;
  zOrder: 'Background' | 'Foreground';
}

export interface OfdFont {
  id: string;
  fontName: string;
  familyName: string;
  bold: boolean;
  italic: boolean;
  serif: boolean;
  fixedWidth: boolean;
  /** The embedded font file, when there is one. */
  file: string | null;
}

export interface OfdColorSpace {
  type: 'GRAY' | 'RGB' | 'CMYK';
  bits: number;
  palette: number[][];
}

export interface OfdMedia {
  id: string;
  path: string;
  format: string;
}

export interface OfdComposite {
  id: string;
  width: number;
  height: number;
  content: Element | null;
}

export interface OfdStamp {
  /** The ID of the page it is drawn on. */
  pageId: string;
  boundary: Box;
  /** Where the seal's picture is: the seal file, else the signed value that carries it. */
  sources: string[];
}

export interface OfdDocument {
  pkg: OfdPackage;
  /** Path of Document.xml. */
  docPath: string;
  pages: OfdPageRef[];
  /** Pages the document lists (more than `pages` when cut at MAX_PAGES). */
  listedPages: number;
  pageBox: Box;
  templates: Map<string, OfdTemplate>;
  fonts: Map<string, OfdFont>;
  colorSpaces: Map<string, OfdColorSpace>;
  drawParams: Map<string, Element>;
  media: Map<string, OfdMedia>;
  composites: Map<string, OfdComposite>;
  /** Annotation files by page ID. */
  annotations: Map<string, string[]>;
  stamps: OfdStamp[];
  signatures: number;
}

async function part(pkg: OfdPackage, path: string): Promise<Element | null> {
  const text = await pkg.text(path);
  return text === null ? null : parseXml(text);
}

/** Opens the first document body of the package. */
export async function loadOfdDocument(pkg: OfdPackage): Promise<OfdDocument> {
  const entry = await part(pkg, 'OFD.xml');
  const body = kid(entry, 'DocBody');
  const rootRef = kidText(body, 'DocRoot');
  if (!entry || !body || !rootRef) throw new OfdError(OFD_NO_ENTRY);
  const docPath = resolvePart('OFD.xml', rootRef);
  const root = await part(pkg, docPath);
  if (!root) throw new OfdError(OFD_NO_ENTRY);

  const common = kid(root, 'CommonData');
  const pageBox = box(kidText(kid(common, 'PageArea'), 'PhysicalBox')) ?? DEFAULT_BOX;

  const listed = kids(kid(root, 'Pages'), 'Page');
  const pages: OfdPageRef[] = [];
  for (const page of listed) {
    if (pages.length >= MAX_PAGES) break;
    const loc = page.getAttribute('BaseLoc');
    if (!loc) continue;
    pages.push({ id: page.getAttribute('ID') ?? String(pages.length + 1), path: resolvePart(docPath, loc) });
  }
  if (pages.length === 0) throw new OfdError(OFD_NO_PAGES);

  const templates = new Map<string, OfdTemplate>();
  for (const t of kids(common, 'TemplatePage')) {
    const id = t.getAttribute('ID');
    const loc = t.getAttribute('BaseLoc');
    if (!id || !loc) continue;
    templates.set(id, { id, path: resolvePart(docPath, loc), zOrder: zOrderOf(t.getAttribute('ZOrder')) ?? 'Background' });
  }

  const doc: OfdDocument = {
    pkg,
    docPath,
    pages,
    listedPages: listed.length,
    pageBox,
    templates,
    fonts: new Map(),
    colorSpaces: new Map(),
    drawParams: new Map(),
    media: new Map(),
    composites: new Map(),
    annotations: new Map(),
    stamps: [],
    signatures: 0,
  };

  const resFiles = [...kids(common, 'PublicRes'), ...kids(common, 'DocumentRes')]
    .map((el) => el.textContent?.trim() ?? '')
    .filter(Boolean)
    .map((ref) => resolvePart(docPath, ref));
  // A file listed twice (or listed as both kinds) is read once.
  const paths = [...new Set(resFiles)].slice(0, MAX_LISTED_FILES);
  // Inflated side by side, read in their listed order (a later part's ID wins, as in a single pass).
  const parsed = await Promise.all(paths.map((path) => part(pkg, path)));
  parsed.forEach((res, i) => {
    if (res) readResources(doc, res, paths[i]);
  });

  const annotsRef = kidText(root, 'Annotations');
  if (annotsRef) await readAnnotations(doc, resolvePart(docPath, annotsRef));

  const signsRef = kidText(body, 'Signatures');
  if (signsRef) await readSignatures(doc, resolvePart('OFD.xml', signsRef));

  return doc;
}

function zOrderOf(value: string | null): OfdTemplate['zOrder'] | null {
  if (value === 'Foreground') return 'Foreground';
  if (value === 'Background' || value === 'Body') return 'Background';
  return null;
}

/** The resources of one Res part; file names inside are relative to its BaseLoc folder. */
export function readResources(doc: OfdDocument, res: Element, resPath: string): void {
  const baseLoc = res.getAttribute('BaseLoc');
  // A path inside the base folder: resolving "x" against "Res/" + anything.
  const base = baseLoc ? resolvePart(resPath, baseLoc.replace(/\/?$/, '/_')) : resPath;
  const inBase = (ref: string) => {
    const path = resolvePart(base, ref);
    // Some writers give paths from the document folder or the root instead.
    if (doc.pkg.has(path)) return path;
    const fromDoc = resolvePart(doc.docPath, ref);
    if (doc.pkg.has(fromDoc)) return fromDoc;
    const fromRes = resolvePart(resPath, ref);
    return doc.pkg.has(fromRes) ? fromRes : path;
  };

  for (const cs of items(res, 'ColorSpaces', 'ColorSpace')) {
    const id = cs.getAttribute('ID');
    if (!id) continue;
    const type = (cs.getAttribute('Type') ?? 'RGB').toUpperCase();
    const palette = kids(kid(cs, 'Palette'), 'CV').map((cv) => colourNumbers(cv.textContent));
    doc.colorSpaces.set(id, {
      type: type === 'GRAY' || type === 'CMYK' ? type : 'RGB',
      bits: Number(cs.getAttribute('BitsPerComponent') ?? 8) || 8,
      palette,
    });
  }
  for (const dp of items(res, 'DrawParams', 'DrawParam')) {
    const id = dp.getAttribute('ID');
    if (id) doc.drawParams.set(id, dp);
  }
  for (const font of items(res, 'Fonts', 'Font')) {
    const id = font.getAttribute('ID');
    if (!id) continue;
    const file = kidText(font, 'FontFile');
    doc.fonts.set(id, {
      id,
      fontName: font.getAttribute('FontName') ?? '',
      familyName: font.getAttribute('FamilyName') ?? '',
      bold: font.getAttribute('Bold') === 'true',
      italic: font.getAttribute('Italic') === 'true',
      serif: font.getAttribute('Serif') === 'true',
      fixedWidth: font.getAttribute('FixedWidth') === 'true',
      file: file ? inBase(file) : null,
    });
  }
  for (const media of items(res, 'MultiMedias', 'MultiMedia')) {
    const id = media.getAttribute('ID');
    const file = kidText(media, 'MediaFile');
    if (!id || !file) continue;
    doc.media.set(id, { id, path: inBase(file), format: (media.getAttribute('Format') ?? '').toUpperCase() });
  }
  for (const unit of items(res, 'CompositeGraphicUnits', 'CompositeGraphicUnit')) {
    const id = unit.getAttribute('ID');
    if (!id) continue;
    doc.composites.set(id, {
      id,
      width: Number(unit.getAttribute('Width')) || 0,
      height: Number(unit.getAttribute('Height')) || 0,
      content: kid(unit, 'Content'),
    });
  }
}

/** The items of every container of that name (a part may hold several). */
function items(res: Element, container: string, item: string): Element[] {
  return kids(res, container).flatMap((c) => kids(c, item));
}

/** Colour component values; "#FF" style hexadecimal components are accepted too. */
export function colourNumbers(value: string | null | undefined): number[] {
  if (!value) return [];
  const out: number[] = [];
  for (const token of value.trim().split(/\s+/)) {
    const n = token.startsWith('#') ? parseInt(token.slice(1), 16) : Number(token);
    if (Number.isFinite(n)) out.push(n);
  }
  return out;
}

async function readAnnotations(doc: OfdDocument, listPath: string): Promise<void> {
  const list = await part(doc.pkg, listPath);
  let read = 0;
  for (const page of kids(list, 'Page')) {
    const id = page.getAttribute('PageID');
    const loc = kidText(page, 'FileLoc');
    if (!id || !loc || read >= MAX_LISTED_FILES) continue;
    read++;
    const files = doc.annotations.get(id) ?? [];
    files.push(resolvePart(listPath, loc));
    doc.annotations.set(id, files);
  }
}

async function readSignatures(doc: OfdDocument, listPath: string): Promise<void> {
  const list = await part(doc.pkg, listPath);
  const entries = kids(list, 'Signature').slice(0, MAX_LISTED_FILES);
  doc.signatures = entries.length;
  for (const entry of entries) {
    const loc = entry.getAttribute('BaseLoc');
    if (!loc) continue;
    const sigPath = resolvePart(listPath, loc);
    let sig: Element | null;
    try {
      sig = await part(doc.pkg, sigPath);
    } catch {
      // One broken signature part leaves the document and the other seals as they are.
      continue;
    }
    const info = kid(sig, 'SignedInfo');
    const sources: string[] = [];
    const seal = kidText(kid(info, 'Seal'), 'BaseLoc');
    if (seal) sources.push(resolvePart(sigPath, seal));
    const value = kidText(sig, 'SignedValue');
    if (value) sources.push(resolvePart(sigPath, value));
    for (const stamp of kids(info, 'StampAnnot')) {
      const boundary = box(stamp.getAttribute('Boundary'));
      const pageId = stamp.getAttribute('PageRef');
      if (boundary && pageId) doc.stamps.push({ pageId, boundary, sources });
    }
  }
}

/** The page area of one page: its own physical box, else the document's. */
export function pageBoxOf(pageRoot: Element | null, doc: OfdDocument): Box {
  return box(kidText(kid(pageRoot, 'Area'), 'PhysicalBox')) ?? doc.pageBox;
}

/** Template pages a page uses, in the z-order given on the page or by the template. */
export function templatesOf(pageRoot: Element, doc: OfdDocument): OfdTemplate[] {
  const out: OfdTemplate[] = [];
  for (const ref of kids(pageRoot, 'Template')) {
    const t = doc.templates.get(ref.getAttribute('TemplateID') ?? '');
    if (!t) continue;
    out.push({ ...t, zOrder: zOrderOf(ref.getAttribute('ZOrder')) ?? t.zOrder });
  }
  return out;
}

export { numbers };
