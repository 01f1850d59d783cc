import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { DocZoomStage, PARSE_LIMITS_MB, ViewerNotice, assertZipWithinLimits, pdfWorkerUrl, useStageScroller, type ViewerProps } from '../../shell/kit';
import { ViewerFrame } from '../common/ViewerFrame';
import { useViewerLoad, type LoadContext } from '../common/useViewerLoad';
import { ViewerError } from '../common/viewerError';
import { MAX_PAGES } from './ofdDocument';
import { CJK_FAMILY, CJK_FONT_URL, OfdSession, type FontHost } from './ofdSession';
import './ofd.css';

export const OFD_FAILED = '无法显示此 OFD 文件（可能已损坏或不是标准 OFD）。';
export const OFD_LOADING = '正在解析 OFD 文档…';
export const OFD_WHAT = '该 OFD 文档';
/** Pages within this distance of the visible part of the stage are drawn. */
export const OFD_LOOK_AHEAD_PX = 600;

const PX_PER_MM = 96 / 25.4;

function fontHost(): FontHost | null {
  return typeof document !== 'undefined' && document.fonts && typeof document.fonts.add === 'function' ? document.fonts : null;
}

async function openOfd(file: File, ctx: LoadContext): Promise<OfdSession> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  ctx.check();
  try {
    assertZipWithinLimits(bytes, OFD_WHAT);
  } catch (error) {
    throw new ViewerError(error instanceof Error ? error.message : String(error));
  }
  const fonts = fontHost();
  if (fonts && typeof FontFace !== 'undefined') {
    // The product's CJK face, fetched only if a page has characters no earlier face has.
    const cjk = new FontFace(CJK_FAMILY, `url(${new URL(CJK_FONT_URL, document.baseURI).href})`);
    fonts.add(cjk);
    ctx.scope.add(() => fonts.delete(cjk));
  }
  const session = await OfdSession.open(bytes, { scope: ctx.scope, fonts, pdfWorkerUrl });
  ctx.check();
  // The first page is drawn while the page column mounts; its box takes the drawing when it comes into view.
  session.renderPage(0).catch(() => undefined);
  return session;
}

export default function OfdViewer({ file, onBroken }: ViewerProps): ReactNode {
  const state = useViewerLoad(file, openOfd, {
    failure: OFD_FAILED,
    onBroken,
    ceiling: { mb: PARSE_LIMITS_MB.ofd, what: OFD_WHAT },
    tag: '[OfdViewer]',
  });
  return (
    <ViewerFrame state={state} loading={OFD_LOADING}>
      {(session) => <OfdPages file={file} session={session} />}
    </ViewerFrame>
  );
}

interface Findings {
  truncated: number[];
  fontFailures: number;
  unsupportedImages: number;
}

function OfdPages({ file, session }: { file: File; session: OfdSession }): ReactNode {
  const [zoom, setZoom] = useState(1);
  const scroller = useStageScroller();
  const boxes = useRef<(HTMLDivElement | null)[]>([]);
  const [findings, setFindings] = useState<Findings>({ truncated: [], fontFailures: 0, unsupportedImages: 0 });
  const { doc } = session;
  const count = session.pageCount;

  const drawPage = useCallback(
    async (index: number, live: () => boolean) => {
      const box = boxes.current[index];
      if (!box) return;
      try {
        const page = await session.renderPage(index);
        if (!live()) return;
        box.style.width = `${page.area.w * PX_PER_MM}px`;
        box.style.height = `${page.area.h * PX_PER_MM}px`;
        // Markup built by the renderer, every value from the file escaped.
        box.innerHTML = page.svg;
        setFindings((f) => ({
          truncated: page.truncated && !f.truncated.includes(index) ? [...f.truncated, index] : f.truncated,
          fontFailures: session.fontFailures,
          unsupportedImages: session.unsupportedImages,
        }));
      } catch (error) {
        if (!live()) return;
        console.error(`[OfdViewer] 第 ${index + 1} 页渲染失败`, error);
        const message = document.createElement('p');
        message.className = 'ofd-page-error';
        message.setAttribute('role', 'alert');
        message.textContent =
          error instanceof ViewerError ? `第 ${index + 1} 页无法显示：${error.message}` : `第 ${index + 1} 页无法显示（内容已损坏）。`;
        box.replaceChildren(message);
      }
    },
    [session],
  );

  // Pages are drawn as they come near the visible part of the stage, each once, one at a time.
  useEffect(() => {
    let alive = true;
    const live = () => alive;
    const requested = new Set<number>();
    let queue = Promise.resolve();
    const request = (index: number) => {
      if (requested.has(index)) return;
      requested.add(index);
      queue = queue.then(() => (alive ? drawPage(index, live) : undefined));
    };
    const targets = boxes.current.slice(0, count);
    // The first page is in view on opening: it does not wait for the observer's first report.
    request(0);
    if (typeof IntersectionObserver === 'undefined') {
      for (let i = 0; i < Math.min(count, 3); i++) request(i);
      return () => {
        alive = false;
      };
    }
    const observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          if (!entry.isIntersecting) continue;
          const index = Number((entry.target as HTMLElement).dataset.page);
          if (Number.isInteger(index)) request(index);
        }
      },
      { root: scroller.current, rootMargin: `${OFD_LOOK_AHEAD_PX}px 0px ${OFD_LOOK_AHEAD_PX}px 0px` },
    );
    for (const box of targets) if (box) observer.observe(box);
    // A picture decoded after its page was drawn (JBIG2): the pages drawn so far are drawn again.
    const stopLate = session.onLatePicture(() => {
      for (const index of requested) queue = queue.then(() => (alive ? drawPage(index, live) : undefined));
    });
    return () => {
      alive = false;
      observer.disconnect();
      stopLate();
    };
  }, [session, count, drawPage, scroller]);

  boxes.current.length = count;
  const width = doc.pageBox.w * PX_PER_MM;
  const height = doc.pageBox.h * PX_PER_MM;
  return (
    <div className="ofd-viewer viewer-column" data-testid="ofd-preview">
      {doc.signatures > 0 && (
        <ViewerNotice tone="info" testId="ofd-signatures">{`本文档含 ${doc.signatures} 个电子签章：签章未验证，仅显示签章外观。`}</ViewerNotice>
      )}
      {doc.listedPages > count && (
        <ViewerNotice testId="ofd-pages-cut">{`文档列出 ${doc.listedPages} 页，仅显示前 ${MAX_PAGES} 页。`}</ViewerNotice>
      )}
      {findings.truncated.length > 0 && (
        <ViewerNotice testId="ofd-page-cut">{`第 ${[...findings.truncated].sort((a, b) => a - b).map((i) => i + 1).join('、')} 页内容过多，已省略超出部分。`}</ViewerNotice>
      )}
      {findings.fontFailures > 0 && <ViewerNotice tone="info" testId="ofd-font-failed">部分内嵌字体无法解析，已用替代字体显示。</ViewerNotice>}
      {findings.unsupportedImages > 0 && <ViewerNotice tone="info" testId="ofd-image-unsupported">部分图像的格式暂不支持显示。</ViewerNotice>}
      <DocZoomStage scale={zoom} setScale={setZoom} contentKey={file} autoFit scrollerRef={scroller}>
        <div className="ofd-pages">
          {Array.from({ length: count }, (_, i) => (
            <div
              key={i}
              className="ofd-page"
              data-page={i}
              style={{ width: `${width}px`, height: `${height}px` }}
              ref={(el) => {
                boxes.current[i] = el;
              }}
            />
          ))}
        </div>
      </DocZoomStage>
    </div>
  );
}
