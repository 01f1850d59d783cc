import { useCallback, useEffect, useRef, useState, type ReactNode, type SyntheticEvent } from 'react';
import { ViewerFailure, ViewerNotice, ZoomToolbar, usePanZoomController } from '../../shell/controls';
import type { ViewerProps } from '../../shell/types';
import { ViewerFrame } from '../common/ViewerFrame';
import { useViewerLoad, type LoadContext } from '../common/useViewerLoad';
import { EmptyDocument, ViewerError, isAbort } from '../common/viewerError';
import { bigTiffToClassic, isBigTiff } from './bigTiff';
import { canvasToPng } from './canvasPng';
import { BitmapFillNotice, CdrPicture, type CdrPreviewSwitch } from './cdr/CdrPictureStage';
import { CDR_MESSAGES, convertCdr, cdrFailureMessage, type CdrPage } from './cdr/convertCdr';
import { readCdrPreview } from './cdr/preview';
import { ContinuousImageViewer } from './ContinuousImageViewer';
import { drawRgba, type FrameSource, type RgbaFrame } from './frameSource';
import { AI_MAX_PAGES, aiPagesNotice, isPdfBased } from './illustratorMath';
import { needsOwnCompositeReader, readOwnComposite } from './psdComposite';
import { PSD_TOO_LARGE, psdTooLarge } from './psdSize';
import { HEADER_READ_BYTES, declaredImageSize, exceedsPixelCeiling, pixelCeilingMessage } from './imageHeaderSize';
import { displayedSize, readIsoImage, withoutTransforms, type IsoImage } from './isoImage';
import { PNG_TAIL_BYTES, extensionOf, imagePathFor, isIsoFile, isJpeg, isPng, pngHasEnd, pngReachesEnd, rerouteFor, type ImagePath } from './sniff';
import { fitSvgViewBoxToContent, svgIntrinsicSize } from './svgSize';
import { inflateSvgz } from './svgz';
import { scanTiff, tiffCeilingMessage } from './tiffScan';
import './image.css';

export const IMAGE_ZOOM_MIN = 0.02;
export const IMAGE_ZOOM_MAX = 64;
export const IMAGE_ZOOM_STEP = 1.25;

export const IMAGE_MESSAGES = {
  broken: '无法显示该图片（文件可能已损坏或格式不受支持）。',
  avif: '您的浏览器不支持 AVIF，请使用 Chrome/Edge 新版。',
  ai: '无法解析该 AI 文件（非 PDF/SVG 兼容格式）。',
  psd: '无法解析 PSD 文件（可能为 CMYK/16bit 等暂不支持的颜色模式）。',
  heic: '无法解析 HEIC 图片（文件可能损坏或不受支持）。可尝试重新选择文件。',
  tiff: 'TIFF 首帧解析失败。',
  coreldraw: 'CorelDRAW 解析失败，请重试或更换文件。',
} as const;

/** What a path hands to the screen. */
export type Shown =
  | { kind: 'picture'; url: string; notice?: ReactNode; paper?: boolean; bitmapFill?: { preview: CdrPreviewSwitch | null } }
  | { kind: 'pixels'; frame: RgbaFrame }
  | { kind: 'frames'; source: FrameSource; notice?: ReactNode };

/** One decoding path: from the file to something to show, under the load's signal and scope. */
export type ImagePathLoader = (file: File, ctx: LoadContext) => Promise<Shown>;

/** The image element's failure text, by the file's name. */
export function imageErrorMessage(name: string): string {
  const ext = extensionOf(name);
  if (ext === 'avif') return IMAGE_MESSAGES.avif;
  if (ext === 'ai') return IMAGE_MESSAGES.ai;
  return IMAGE_MESSAGES.broken;
}

/** Runs a path; anything but an abort or a message meant for the person becomes the path's own text. */
async function guarded(message: string, run: () => Promise<Shown>): Promise<Shown> {
  try {
    return await run();
  } catch (error) {
    if (isAbort(error) || error instanceof ViewerError) throw error;
    console.error('[ImageViewer]', error);
    throw new ViewerError(message);
  }
}

const picture = (ctx: LoadContext, blob: Blob): Shown => ({ kind: 'picture', url: ctx.scope.objectUrl(blob) });

const svgBlob = (data: BlobPart): Blob => new Blob([data], { type: 'image/svg+xml' });

async function head(file: Blob, bytes: number): Promise<Uint8Array | null> {
  try {
    return new Uint8Array(await file.slice(0, bytes).arrayBuffer());
  } catch {
    return null;
  }
}

/** SVG text is shown through an image element only when typed as SVG; raster formats are sniffed by the web view. */
function looksLikeSvg(name: string, start: Uint8Array | null): boolean {
  if (extensionOf(name) === 'svg') return true;
  if (!start) return false;
  const text = new TextDecoder().decode(start).replace(/^\uFEFF/, '').trimStart();
  return text.startsWith('<?xml') || text.startsWith('<svg');
}

/**
 * The first bytes of a picture, enough for its header; the whole file when the header lies
 * further in (a JPEG frame header behind large metadata, an ISO file's boxes behind its data).
 */
async function headerBytes(file: Blob, ctx: LoadContext): Promise<Uint8Array | null> {
  const start = await head(file, HEADER_READ_BYTES);
  ctx.check();
  if (!start || file.size <= start.length || declaredImageSize(start) !== null) return start;
  if (!isJpeg(start) && !isIsoFile(start)) return start;
  const whole = new Uint8Array(await file.arrayBuffer());
  ctx.check();
  return whole;
}

/** Stops a picture whose header declares more pixels than the ceiling, before it is decoded. */
function refuseOverCeiling(start: Uint8Array | null): void {
  const size = start ? declaredImageSize(start) : null;
  if (size && exceedsPixelCeiling(size)) throw new ViewerError(pixelCeilingMessage(size.format));
}

/**
 * An AVIF whose picture is turned or mirrored: the web view gets the coded picture without
 * its transforms (some apply them, some do not, some refuse the file), and they are applied
 * here on a canvas, in the file's order: the turn, then the mirror.
 */
async function decodeTransformedAvif(bytes: Uint8Array, image: IsoImage, ctx: LoadContext): Promise<Blob> {
  const url = URL.createObjectURL(new Blob([withoutTransforms(bytes, image)], { type: 'image/avif' }));
  const canvas = document.createElement('canvas');
  try {
    const img = new Image();
    img.src = url;
    try {
      await img.decode();
    } catch {
      throw new ViewerError(IMAGE_MESSAGES.avif);
    }
    ctx.check();
    const w = img.naturalWidth;
    const h = img.naturalHeight;
    const shown = displayedSize({ ...image, width: w, height: h });
    canvas.width = shown.width;
    canvas.height = shown.height;
    const g = canvas.getContext('2d');
    if (!g) throw new Error('no 2d context');
    g.translate(shown.width / 2, shown.height / 2);
    if (image.mirror === 1) g.scale(-1, 1);
    else if (image.mirror === 0) g.scale(1, -1);
    // Anticlockwise on the screen, whose y axis points down.
    g.rotate((-image.rotation * Math.PI) / 2);
    g.drawImage(img, -w / 2, -h / 2);
    return await canvasToPng(canvas);
  } finally {
    URL.revokeObjectURL(url);
    canvas.width = 0;
    canvas.height = 0;
  }
}

const loadBrowser: ImagePathLoader = async (file, ctx) => {
  // A PSD, TIFF or HEIC under a browser name goes to its own decoder before the web view ever sees it.
  const start = await headerBytes(file, ctx);
  const reroute = start ? rerouteFor(start) : null;
  if (reroute) return IMAGE_PATHS[reroute](file, ctx);
  refuseOverCeiling(start);
  if (start && isPng(start)) {
    const tail = await head(file.slice(Math.max(0, file.size - PNG_TAIL_BYTES)), PNG_TAIL_BYTES);
    ctx.check();
    if (tail && !pngHasEnd(tail)) {
      // IEND further in, with bytes after it, is a whole picture; no IEND at all is a cut one.
      const whole = start.length === file.size ? start : new Uint8Array(await file.arrayBuffer());
      ctx.check();
      if (!pngReachesEnd(whole)) throw new ViewerError(IMAGE_MESSAGES.broken);
    }
  }
  if (start && isIsoFile(start)) {
    const whole = start.length === file.size ? start : null;
    const image = readIsoImage(whole ?? start);
    if (image && image.transformEntries.length > 0) {
      const bytes = whole ?? new Uint8Array(await file.arrayBuffer());
      ctx.check();
      return picture(ctx, await decodeTransformedAvif(bytes, image, ctx));
    }
  }
  return picture(ctx, looksLikeSvg(file.name, start) ? svgBlob(file) : file);
};

const loadPsd: ImagePathLoader = (file, ctx) =>
  guarded(IMAGE_MESSAGES.psd, async () => {
    const start = await head(file, 26);
    ctx.check();
    if (start && psdTooLarge(start)) throw new ViewerError(PSD_TOO_LARGE);
    const buffer = await file.arrayBuffer();
    ctx.check();
    let canvas: HTMLCanvasElement;
    if (start && needsOwnCompositeReader(start)) {
      // CMYK, Lab and the like: the PSD reader refuses them, their composite is read here.
      canvas = document.createElement('canvas');
      drawRgba(canvas, readOwnComposite(new Uint8Array(buffer)));
    } else {
      const { readPsdComposite } = await import('./psd');
      ctx.check();
      canvas = readPsdComposite(buffer);
    }
    try {
      return picture(ctx, await canvasToPng(canvas));
    } finally {
      canvas.width = 0;
      canvas.height = 0;
    }
  });

const loadHeic: ImagePathLoader = (file, ctx) =>
  guarded(IMAGE_MESSAGES.heic, async () => {
    refuseOverCeiling(await headerBytes(file, ctx));
    const { decodeHeic } = await import('./heicRuntime');
    ctx.check();
    return picture(ctx, await decodeHeic(file));
  });

const loadTiff: ImagePathLoader = (file, ctx) =>
  guarded(IMAGE_MESSAGES.tiff, async () => {
    let bytes = new Uint8Array(await file.arrayBuffer());
    ctx.check();
    if (isBigTiff(bytes)) {
      const classic = bigTiffToClassic(bytes);
      if (classic.kind === 'too-many') throw new ViewerError(tiffCeilingMessage(classic.count, []) ?? IMAGE_MESSAGES.tiff);
      bytes = classic.bytes;
    }
    const buffer = bytes.buffer as ArrayBuffer;
    // Ceilings on the raw directories, before the decoder is fetched or any pixel decoded.
    const scan = scanTiff(bytes);
    const refused = tiffCeilingMessage(scan.count, scan.frames);
    if (refused) throw new ViewerError(refused);
    const { decodeTiff, TiffCeilingError } = await import('./tiff');
    ctx.check();
    try {
      const decoded = decodeTiff(buffer);
      if (decoded.kind === 'single') return { kind: 'pixels', frame: decoded.frame };
      return { kind: 'frames', source: decoded.source };
    } catch (error) {
      if (error instanceof TiffCeilingError) throw new ViewerError(error.message);
      throw error;
    }
  });

const loadIllustrator: ImagePathLoader = (file, ctx) =>
  guarded(IMAGE_MESSAGES.ai, async () => {
    const bytes = new Uint8Array(await file.arrayBuffer());
    ctx.check();
    // Older Illustrator files are SVG; if the web view cannot show it, the image error says so.
    if (!isPdfBased(bytes)) return picture(ctx, svgBlob(bytes));
    const ai = await import('./illustrator');
    ctx.check();
    const { task } = ai.openIllustrator(bytes);
    ctx.scope.add(() => void task.destroy());
    const doc = await task.promise;
    ctx.check();
    if (doc.numPages === 1) {
      const page = await ai.renderIllustratorPage(doc, 1);
      void task.destroy();
      ctx.check();
      return picture(ctx, page.png);
    }
    // Page ceiling before any page is drawn; the sizes lay the column out.
    const shown = Math.min(doc.numPages, AI_MAX_PAGES);
    const sizes = await Promise.all(Array.from({ length: shown }, (_, i) => ai.pageRasterSize(doc, i + 1)));
    ctx.check();
    const notice = aiPagesNotice(doc.numPages);
    const source: FrameSource = {
      count: shown,
      getFrameSize: (i) => sizes[i] ?? { width: 0, height: 0 },
      renderFrame: async (i, signal) => {
        const page = await ai.renderIllustratorPage(doc, i + 1);
        if (signal.aborted) throw new DOMException('superseded', 'AbortError');
        return { kind: 'url', url: URL.createObjectURL(page.png), width: page.width, height: page.height };
      },
    };
    return {
      kind: 'frames',
      source,
      notice: notice ? (
        <ViewerNotice tone="info" testId="ai-pages-warning">
          {notice}
        </ViewerNotice>
      ) : undefined,
    };
  });

const loadSvgz: ImagePathLoader = async (file, ctx) => {
  const text = await inflateSvgz(file.stream(), undefined, ctx.signal);
  ctx.check();
  return picture(ctx, svgBlob(text));
};

/** Shown above a metafile whose damaged records (or the converter's ceilings) cut the drawing short. */
export const METAFILE_PARTIAL = '该图元文件有部分记录已损坏或超出处理上限，仅显示可读的部分。';

const loadMetafile: ImagePathLoader = async (file, ctx) => {
  // The converter client (and the sanitiser behind it) is fetched with the first metafile.
  const { renderMetafile } = await import('./metafile/convertMetafile');
  ctx.check();
  const rendered = await renderMetafile(file, ctx.signal);
  ctx.check();
  // Metafiles draw on white paper, as their programs showed them.
  const url = ctx.scope.objectUrl(svgBlob(rendered.svg));
  const notice = rendered.truncated ? (
    <ViewerNotice tone="warn" testId="metafile-partial">
      {METAFILE_PARTIAL}
    </ViewerNotice>
  ) : undefined;
  return { kind: 'picture', url, paper: true, notice };
};

/** A converted page whose drawing spills over its paper is framed to the drawing. */
function fitCdrPage(page: CdrPage): CdrPage {
  const svg = fitSvgViewBoxToContent(page.svg);
  if (svg === page.svg) return page;
  const size = svgIntrinsicSize(svg);
  return size.width > 0 && size.height > 0 ? { ...page, svg, ...size } : { ...page, svg };
}

const loadCoreldraw: ImagePathLoader = async (file, ctx) => {
  let converted: CdrPage[];
  try {
    converted = await convertCdr(file, { signal: ctx.signal });
  } catch (error) {
    ctx.check();
    console.error('[ImageViewer] CorelDRAW', error);
    throw new ViewerError(cdrFailureMessage(error));
  }
  ctx.check();
  if (converted.length === 0) throw new EmptyDocument(CDR_MESSAGES.empty);
  const pages = converted.map(fitCdrPage);
  const first = pages[0];
  if (pages.length > 1) {
    const source: FrameSource = {
      count: pages.length,
      paper: true,
      getFrameSize: (i) => ({ width: pages[i]?.width ?? 0, height: pages[i]?.height ?? 0 }),
      renderFrame: async (i) => {
        const page = pages[i];
        if (!page) throw new Error(`no page ${i + 1}`);
        return { kind: 'url', url: URL.createObjectURL(svgBlob(page.svg)), width: page.width, height: page.height };
      },
    };
    return { kind: 'frames', source, notice: first.incomplete ? <BitmapFillNotice /> : undefined };
  }
  const url = ctx.scope.objectUrl(svgBlob(first.svg));
  if (!first.incomplete) return { kind: 'picture', url, paper: true };
  const previewName = first.previewName;
  let previewUrl: Promise<string | null> | null = null;
  const preview: CdrPreviewSwitch | null = previewName
    ? {
        // Extracted once; a failed extraction may be tried again.
        readPreview: () => {
          previewUrl ??= readCdrPreview(file, previewName).then((blob) => {
            if (!blob || ctx.signal.aborted) {
              previewUrl = null;
              return null;
            }
            return ctx.scope.objectUrl(blob);
          });
          return previewUrl;
        },
      }
    : null;
  return { kind: 'picture', url, paper: true, bitmapFill: { preview } };
};

/** Every decoding path by name; the file's extension picks one (`imagePathFor`). */
export const IMAGE_PATHS: Record<ImagePath, ImagePathLoader> = {
  browser: loadBrowser,
  tiff: loadTiff,
  heic: loadHeic,
  psd: loadPsd,
  illustrator: loadIllustrator,
  coreldraw: loadCoreldraw,
  svgz: loadSvgz,
  metafile: loadMetafile,
};

const loadImage: ImagePathLoader = (file, ctx) => IMAGE_PATHS[imagePathFor(file.name)](file, ctx);

function ErrorStage({ message }: { message: string }) {
  return (
    <div className="zoom-stage">
      <ZoomToolbar onFit={() => undefined} />
      <ViewerFailure message={message} />
    </div>
  );
}

interface Size {
  w: number;
  h: number;
}

function PixelCanvas({ frame }: { frame: RgbaFrame }) {
  const ref = useRef<HTMLCanvasElement | null>(null);
  useEffect(() => {
    const canvas = ref.current;
    if (!canvas) return;
    drawRgba(canvas, frame);
    return () => {
      canvas.width = 0;
      canvas.height = 0;
    };
  }, [frame]);
  return (
    <canvas
      ref={ref}
      className="tiff-canvas"
      data-testid="tiff-canvas"
      style={{ width: `${frame.width}px`, height: `${frame.height}px` }}
    />
  );
}

interface PictureStageProps {
  shown: Extract<Shown, { kind: 'picture' | 'pixels' }>;
  name: string;
  onImageError: () => void;
}

function PictureStage({ shown, name, onImageError }: PictureStageProps) {
  const [size, setSize] = useState<Size>(() =>
    shown.kind === 'pixels' ? { w: shown.frame.width, h: shown.frame.height } : { w: 0, h: 0 },
  );
  const pz = usePanZoomController({
    contentWidth: size.w,
    contentHeight: size.h,
    min: IMAGE_ZOOM_MIN,
    max: IMAGE_ZOOM_MAX,
    step: IMAGE_ZOOM_STEP,
  });

  const onLoad = useCallback((e: SyntheticEvent<HTMLImageElement>) => {
    const img = e.currentTarget;
    let w = img.naturalWidth;
    let h = img.naturalHeight;
    if (!(w > 0 && h > 0)) {
      // An SVG without intrinsic dimensions: use the size it was laid out at.
      const box = img.getBoundingClientRect();
      w = box.width || img.offsetWidth;
      h = box.height || img.offsetHeight || w;
    }
    setSize({ w, h });
  }, []);

  return (
    <div className="zoom-stage" data-testid="image-zoom-stage">
      {shown.kind === 'picture' ? shown.notice : null}
      <ZoomToolbar onFit={pz.fit} />
      <div
        className={pz.dragging ? 'canvas-viewport zoom-dragging' : 'canvas-viewport'}
        data-testid="image-canvas"
        ref={pz.viewportRef}
        onPointerDown={pz.onPointerDown}
        onPointerMove={pz.onPointerMove}
        onPointerUp={pz.onPointerUp}
        onPointerCancel={pz.onPointerCancel}
        onPointerLeave={pz.onPointerLeave}
        onDoubleClick={pz.onDoubleClick}
      >
        <div className="canvas-content" data-testid="image-content" ref={pz.contentRef} style={{ transform: pz.transform }}>
          {shown.kind === 'pixels' ? (
            <PixelCanvas frame={shown.frame} />
          ) : (
            <img
              src={shown.url}
              alt={name}
              data-testid="image-preview"
              className={shown.paper ? 'cdr-paper' : undefined}
              draggable={false}
              onLoad={onLoad}
              onError={onImageError}
              style={{
                width: size.w > 0 ? `${size.w}px` : undefined,
                height: 'auto',
                maxWidth: 'none',
                maxHeight: 'none',
                display: 'block',
              }}
            />
          )}
        </div>
      </div>
    </div>
  );
}

/**
 * One picture file of any kind: the web view's own formats as they are, the
 * others decoded on demand into a picture, a canvas of pixels, or a column of frames.
 */
export function ImageViewer({ file, onBroken }: ViewerProps) {
  const state = useViewerLoad(file, loadImage, { failure: IMAGE_MESSAGES.broken, onBroken, tag: '[ImageViewer]' });
  // The image element can still refuse a picture the load produced.
  const [refused, setRefused] = useState<{ url: string; message: string } | null>(null);
  const reported = useRef<string | null>(null);
  const brokenRef = useRef(onBroken);
  brokenRef.current = onBroken;

  const shownUrl = state.status === 'ready' && state.value.kind === 'picture' ? state.value.url : null;
  const onImageError = useCallback(() => {
    if (shownUrl === null || reported.current === shownUrl) return;
    reported.current = shownUrl;
    setRefused({ url: shownUrl, message: imageErrorMessage(file.name) });
    brokenRef.current?.();
  }, [shownUrl, file.name]);

  return (
    <ViewerFrame state={state} loading="加载中…" failed={(message) => <ErrorStage message={message} />}>
      {(shown) => {
        if (shown.kind === 'frames') {
          return <ContinuousImageViewer source={shown.source} contentKey={file} onBroken={onBroken} notice={shown.notice} />;
        }
        if (shown.kind === 'picture' && refused?.url === shown.url) return <ErrorStage message={refused.message} />;
        if (shown.kind === 'picture' && shown.bitmapFill) {
          return (
            <CdrPicture
              vectorUrl={shown.url}
              preview={shown.bitmapFill.preview}
              render={(url, notice) => (
                <PictureStage key={url} shown={{ ...shown, url, notice }} name={file.name} onImageError={onImageError} />
              )}
            />
          );
        }
        return <PictureStage key={shown.kind === 'picture' ? shown.url : 'pixels'} shown={shown} name={file.name} onImageError={onImageError} />;
      }}
    </ViewerFrame>
  );
}

export default ImageViewer;
