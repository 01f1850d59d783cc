// One opened OFD document: pages rendered on request, with the pictures and
// embedded fonts they use read from the package the first time a page needs
// them. Fonts are registered under names unique to this document and removed,
// with every object URL, when the session is released.
import { cleanFontName } from '../common/documentFence';
import type { ResourceScope } from '../common/resourceScope';
import { loadOfdDocument, pageBoxOf, templatesOf, type OfdDocument, type OfdStamp } from './ofdDocument';
import { OfdPackage } from './ofdPackage';
import { PageRenderer, esc, pageSvg } from './ofdRender';
import { repairSfnt } from './ofdFont';
import { isJbig2, jbig2Png } from './ofdJbig2';
import { findSealPicture, SEAL_MIME } from './ofdSeal';
import { kids, kid, box, parseXml, type Box } from './ofdXml';

/** The product's CJK face, for characters no embedded or named font has. */
export const CJK_FAMILY = 'Velarix Sans SC';
export const CJK_FONT_URL = './fonts/velarix-sans-sc-gbk.otf';

export interface RenderedPage {
  area: Box;
  svg: string;
  /** Something was left out: the page passed what one page may draw. */
  truncated: boolean;
}

export interface FontHost {
  add(face: FontFace): void;
  delete(face: FontFace): void;
}

// Local stand-ins for the fonts OFD writers name most (Windows names first, then other systems').
const ALIASES: Array<[RegExp, string[]]> = [
  [/宋|song|simsun|nsimsun/i, ['SimSun', 'Songti SC', 'Noto Serif CJK SC', 'Noto Serif SC']],
  [/黑|hei|yahei|雅黑/i, ['SimHei', 'Microsoft YaHei', 'Noto Sans CJK SC', 'Noto Sans SC']],
  [/楷|kai/i, ['KaiTi', 'STKaiti', 'AR PL UKai CN', 'Noto Serif CJK SC']],
  [/仿宋|fangsong/i, ['FangSong', 'STFangsong', 'Noto Serif CJK SC']],
  [/courier|mono/i, ['Courier New', 'Liberation Mono', 'DejaVu Sans Mono']],
  [/times|roman/i, ['Times New Roman', 'Liberation Serif']],
  [/arial|helvetica/i, ['Arial', 'Liberation Sans']],
];

let documents = 0;

function quote(name: string): string {
  const clean = cleanFontName(name).trim();
  return clean ? `'${clean}'` : '';
}

function sniffImage(bytes: Uint8Array): string | null {
  const at = (i: number) => bytes[i];
  if (at(0) === 0x89 && at(1) === 0x50 && at(2) === 0x4e && at(3) === 0x47) return 'image/png';
  if (at(0) === 0xff && at(1) === 0xd8) return 'image/jpeg';
  if (at(0) === 0x47 && at(1) === 0x49 && at(2) === 0x46) return 'image/gif';
  if (at(0) === 0x42 && at(1) === 0x4d) return 'image/bmp';
  if (at(0) === 0x52 && at(1) === 0x49 && at(2) === 0x46 && at(3) === 0x46) return 'image/webp';
  return null;
}

export interface OfdSessionOptions {
  scope: ResourceScope;
  /** Where embedded fonts are registered; none in environments without font loading. */
  fonts: FontHost | null;
  /** A seal's own OFD content is drawn one level deep only. */
  nested?: boolean;
  /** The pdf.js worker, which decodes JBIG2 pictures; without it they are not shown. */
  pdfWorkerUrl?: string;
}

export class OfdSession {
  readonly seq = ++documents;
  private readonly images = new Map<string, Promise<string | null>>();
  private readonly faces = new Map<string, Promise<void>>();
  private readonly parts = new Map<string, Promise<Element | null>>();
  private readonly seals = new Map<OfdStamp, Promise<string | null>>();
  /** Embedded fonts the platform refused (a notice says so); their text falls back to other faces. */
  fontFailures = 0;
  /** Pictures in a format the page cannot show (TIFF, a JBIG2 picture that failed). */
  unsupportedImages = 0;
  /** Pictures that became available after the pages that use them were drawn. */
  private readonly late = new Map<string, string>();
  private readonly lateListeners = new Set<() => void>();

  private constructor(readonly doc: OfdDocument, private readonly options: OfdSessionOptions) {}

  static async open(bytes: Uint8Array, options: OfdSessionOptions): Promise<OfdSession> {
    const doc = await loadOfdDocument(OfdPackage.open(bytes));
    return new OfdSession(doc, options);
  }

  get pageCount(): number {
    return this.doc.pages.length;
  }

  /** A part parsed once per session; a part that is missing is null, a broken one throws. */
  private parsed(path: string): Promise<Element | null> {
    let p = this.parts.get(path);
    if (!p) {
      p = this.doc.pkg.text(path).then((text) => (text === null ? null : parseXml(text)));
      this.parts.set(path, p);
    }
    return p;
  }

  // ------------------------------------------------------------ assets

  private imageUrl(id: string): Promise<string | null> {
    let p = this.images.get(id);
    if (!p) {
      const media = this.doc.media.get(id);
      p = media
        ? this.doc.pkg.read(media.path).then((bytes) => {
            const type = bytes ? sniffImage(bytes) : null;
            if (bytes && !type && isJbig2(bytes) && this.options.pdfWorkerUrl) {
              // Decoded beside the first drawing, which does not wait for it; its pages are drawn again.
              this.decodeLate(id, bytes, this.options.pdfWorkerUrl);
              return null;
            }
            if (!bytes || !type) {
              if (bytes) this.unsupportedImages++;
              return null;
            }
            return this.options.scope.objectUrl(new Blob([bytes as Uint8Array<ArrayBuffer>], { type }));
          })
        : Promise.resolve(null);
      this.images.set(id, p);
    }
    return p;
  }

  private decodeLate(id: string, bytes: Uint8Array, workerUrl: string): void {
    jbig2Png(bytes, workerUrl)
      .then((png) => {
        if (this.options.scope.disposed) return;
        if (!png) {
          this.unsupportedImages++;
          return;
        }
        this.late.set(id, this.options.scope.objectUrl(png));
        for (const listener of this.lateListeners) listener();
      })
      .catch((error: unknown) => {
        console.warn('[OfdViewer] JBIG2 图像无法解码', error);
        this.unsupportedImages++;
      });
  }

  /** Calls `listener` whenever a picture arrives late (pages using it should be drawn again); returns the unsubscribe. */
  onLatePicture(listener: () => void): () => void {
    this.lateListeners.add(listener);
    return () => this.lateListeners.delete(listener);
  }

  private faceName(id: string): string {
    return `ofd${this.seq}f${id.replace(/[^A-Za-z0-9_-]/g, '')}`;
  }

  /** Registers an embedded font under this document's own name for it; a font that fails to load is counted and left out. */
  private loadFace(id: string): Promise<void> {
    let p = this.faces.get(id);
    if (!p) {
      const font = this.doc.fonts.get(id);
      const host = this.options.fonts;
      p =
        font?.file && host && typeof FontFace !== 'undefined'
          ? this.doc.pkg
              .read(font.file)
              .then(async (bytes) => {
                if (!bytes) return;
                let face = new FontFace(this.faceName(id), bytes.slice().buffer);
                try {
                  await face.load();
                } catch {
                  // Once more with the table directory put right, when that changes anything.
                  const repaired = repairSfnt(bytes);
                  face = repaired ? new FontFace(this.faceName(id), repaired.buffer as ArrayBuffer) : face;
                  if (!repaired || !(await face.load().then(() => true, () => false))) {
                    this.fontFailures++;
                    return;
                  }
                }
                host.add(face);
                this.options.scope.add(() => host.delete(face));
              })
              .catch(() => {
                this.fontFailures++;
              })
          : Promise.resolve();
      this.faces.set(id, p);
    }
    return p;
  }

  fontFamily(id: string | null): string {
    const font = id ? this.doc.fonts.get(id) : undefined;
    const names: string[] = [];
    if (font?.file) names.push(`'${this.faceName(font.id)}'`);
    for (const n of [font?.fontName, font?.familyName]) if (n) names.push(quote(n));
    const label = `${font?.fontName ?? ''} ${font?.familyName ?? ''}`;
    for (const [pattern, aliases] of ALIASES) {
      if (pattern.test(label)) {
        names.push(...aliases.map(quote));
        break;
      }
    }
    names.push(`'${CJK_FAMILY}'`);
    const mono = /courier|mono/i.test(label) || font?.fixedWidth;
    names.push(mono ? 'monospace' : font?.serif || /宋|song|serif|times/i.test(label) ? 'serif' : 'sans-serif');
    return [...new Set(names.filter(Boolean))].join(', ');
  }

  // ------------------------------------------------------------ pages

  /** Images and fonts used below these roots, composite units followed once each. */
  private async preload(roots: Element[]): Promise<void> {
    const imageIds = new Set<string>();
    const fontIds = new Set<string>();
    const seen = new Set<string>();
    const scan = (root: Element) => {
      for (const el of Array.from(root.getElementsByTagNameNS('*', 'ImageObject'))) imageIds.add(el.getAttribute('ResourceID') ?? '');
      for (const el of Array.from(root.getElementsByTagNameNS('*', 'TextObject'))) fontIds.add(el.getAttribute('Font') ?? '');
      for (const el of Array.from(root.getElementsByTagNameNS('*', 'CompositeObject'))) {
        const id = el.getAttribute('ResourceID') ?? '';
        const content = this.doc.composites.get(id)?.content;
        if (content && !seen.has(id)) {
          seen.add(id);
          scan(content);
        }
      }
    };
    roots.forEach(scan);
    await Promise.all([
      ...[...imageIds].filter(Boolean).map((id) => this.imageUrl(id)),
      ...[...fontIds].filter(Boolean).map((id) => this.loadFace(id)),
    ]);
  }

  private readonly rendered = new Map<number, Promise<RenderedPage>>();

  /** One page drawn, once: a later request for it gets the same drawing. */
  renderPage(index: number): Promise<RenderedPage> {
    let p = this.rendered.get(index);
    if (!p) {
      p = this.drawPage(index);
      this.rendered.set(index, p);
      // Kept while it is pending only: a drawn page's markup lives in the page, not here.
      p.then(
        () => this.rendered.delete(index),
        () => this.rendered.delete(index),
      );
    }
    return p;
  }

  private async drawPage(index: number): Promise<RenderedPage> {
    const ref = this.doc.pages[index];
    const root = await this.parsed(ref.path);
    if (!root) throw new Error(`page part missing: ${ref.path}`);
    const area = pageBoxOf(root, this.doc);
    const templates = templatesOf(root, this.doc);
    const templateRoots = await Promise.all(templates.map((t) => this.parsed(t.path).catch(() => null)));
    const annotRoots: Element[] = [];
    for (const path of this.doc.annotations.get(ref.id) ?? []) {
      const annot = await this.parsed(path).catch(() => null);
      if (annot) annotRoots.push(annot);
    }
    const stamps = this.options.nested ? [] : this.doc.stamps.filter((s) => s.pageId === ref.id);
    await this.preload([root, ...(templateRoots.filter(Boolean) as Element[]), ...annotRoots]);
    const stampMarkup = await Promise.all(stamps.map((s) => this.sealMarkup(s)));

    const images = new Map<string, string | null>();
    for (const [id, p] of this.images) images.set(id, this.late.get(id) ?? (await p));
    const renderer = new PageRenderer(
      this.doc,
      { imageUrl: (id) => images.get(id) ?? null, fontFamily: (id) => this.fontFamily(id) },
      `o${this.seq}p${index}`,
    );
    const layer = (z: 'Background' | 'Foreground') =>
      templates
        .map((t, i) => (t.zOrder === z && templateRoots[i] ? renderer.drawContent(templateRoots[i] as Element) : ''))
        .join('');
    let body = layer('Background') + renderer.drawContent(root) + layer('Foreground');
    for (const annots of annotRoots) {
      for (const annot of kids(annots, 'Annot')) {
        if (annot.getAttribute('Visible') === 'false') continue;
        const appearance = kid(annot, 'Appearance');
        const b = box(appearance?.getAttribute('Boundary'));
        if (!appearance || !b) continue;
        const drawn = renderer.drawBlock(appearance);
        if (drawn) body += `<g class="ofd-annot" transform="translate(${b.x} ${b.y})">${drawn}</g>`;
      }
    }
    body += stampMarkup.join('');
    return { area, svg: pageSvg(area, body, renderer.defsMarkup(), `第 ${index + 1} 页`), truncated: renderer.truncated };
  }

  /** A seal as drawn: its picture stretched over the stamp's boundary, or its own first OFD page. */
  private sealMarkup(stamp: OfdStamp): Promise<string | null> {
    let p = this.seals.get(stamp);
    if (!p) {
      p = this.drawSeal(stamp).catch((error: unknown) => {
        console.warn('[OfdViewer] 签章图像无法显示', error);
        return null;
      });
      this.seals.set(stamp, p);
    }
    return p;
  }

  private async drawSeal(stamp: OfdStamp): Promise<string | null> {
    const { x, y, w, h } = stamp.boundary;
    const title = '<title>签章未验证</title>';
    for (const source of stamp.sources) {
      const bytes = await this.doc.pkg.read(source);
      const picture = bytes ? findSealPicture(bytes) : null;
      if (!picture) continue;
      if (picture.type === 'ofd') {
        const inner = await OfdSession.open(picture.data.slice(), { ...this.options, nested: true });
        const page = await inner.renderPage(0);
        const a = page.area;
        // The seal's page, scaled into the stamp's box.
        return `<g class="ofd-seal">${title}<svg x="${x}" y="${y}" width="${w}" height="${h}" viewBox="${a.x} ${a.y} ${a.w} ${a.h}" preserveAspectRatio="none">${page.svg}</svg></g>`;
      }
      const url = this.options.scope.objectUrl(new Blob([picture.data.slice()], { type: SEAL_MIME[picture.type] }));
      return `<g class="ofd-seal">${title}<image href="${esc(url)}" x="${x}" y="${y}" width="${w}" height="${h}" preserveAspectRatio="none"/></g>`;
    }
    return null;
  }
}
