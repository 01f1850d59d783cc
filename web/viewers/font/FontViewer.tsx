import { parse, type Font } from 'opentype.js';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { PARSE_LIMITS_MB, ViewerFailure, ZoomToolbar, currentBackdrop, usePanZoomController, type ViewerProps } from '../../shell/kit';
import { useViewerLoad, type LoadContext } from '../common/useViewerLoad';
import {
  FONT_COLOURS,
  FONT_LABEL,
  FONT_UNREADABLE,
  SAMPLE_LINES,
  checkWoffSizes,
  decompressWoff2,
  drawSample,
  fontHeading,
  glyphCountText,
  isWoff2,
} from './fontModel';
import './font.css';

export { decompressWoff2, isWoff2 };

interface ParsedFont {
  font: Font;
  heading: string;
  meta: string;
}

async function loadFont(file: File, ctx: LoadContext): Promise<ParsedFont> {
  const raw = new Uint8Array(await file.arrayBuffer());
  ctx.check();
  let buffer: ArrayBuffer;
  if (isWoff2(raw)) {
    buffer = await decompressWoff2(raw);
    ctx.check();
  } else {
    checkWoffSizes(raw);
    buffer = raw.buffer;
  }
  // Never installed or registered: the font is only read for its outlines.
  const font = parse(buffer);
  // Lay the lines out once here, so a font that cannot be drawn fails as a font, not as a crash.
  for (const line of SAMPLE_LINES) font.getPath(line, 0, 0, 100);
  return { font, heading: fontHeading(font, file.name), meta: glyphCountText(font) };
}

export function FontViewer({ file, onBroken }: ViewerProps): ReactNode {
  const state = useViewerLoad(file, loadFont, {
    failure: FONT_UNREADABLE,
    onBroken,
    ceiling: { mb: PARSE_LIMITS_MB.font, what: FONT_LABEL },
    tag: '[FontViewer]',
  });
  const backdrop = currentBackdrop();
  const [size, setSize] = useState({ w: 0, h: 0 });
  const pz = usePanZoomController({ contentWidth: size.w, contentHeight: size.h, min: 0.1, max: 8, step: 1.25 });
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const [viewport, setViewport] = useState<HTMLElement | null>(null);
  const attachViewport = pz.viewportRef;
  const viewportRef = useCallback(
    (el: HTMLElement | null) => {
      setViewport(el);
      attachViewport(el);
    },
    [attachViewport],
  );
  const font = state.status === 'ready' ? state.value.font : null;

  // The content is the viewport itself: every size change is stored and redrawn.
  useEffect(() => {
    if (!viewport || !font) return;
    const measure = () => {
      const w = viewport.clientWidth;
      const h = viewport.clientHeight;
      setSize((prev) => (prev.w === w && prev.h === h ? prev : { w, h }));
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(viewport);
    return () => observer.disconnect();
  }, [viewport, font]);

  useLayoutEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || !font) return;
    const ctx = canvas.getContext('2d');
    if (!ctx) return;
    const W = Math.max(1, Math.round(canvas.clientWidth));
    const H = Math.max(1, Math.round(canvas.clientHeight));
    const r = window.devicePixelRatio || 1;
    canvas.width = Math.round(W * r);
    canvas.height = Math.round(H * r);
    ctx.setTransform(r, 0, 0, r, 0, 0);
    drawSample(ctx, font, W, H, FONT_COLOURS[backdrop]);
  }, [font, backdrop, size]);

  if (state.status === 'failed') {
    return (
      <div className="font-viewer viewer-column" data-testid="font-viewer">
        <ZoomToolbar />
        <ViewerFailure message={state.message} />
      </div>
    );
  }
  const parsed = state.status === 'ready' ? state.value : null;
  return (
    <div className="font-viewer viewer-column" data-testid="font-viewer">
      <ZoomToolbar onFit={pz.fit} />
      <h2 className="font-name">{parsed?.heading || '解析中…'}</h2>
      <p className="font-meta">{parsed?.meta ?? ''}</p>
      <div
        className={pz.dragging ? 'canvas-viewport zoom-dragging' : 'canvas-viewport'}
        data-testid="font-canvas"
        ref={viewportRef}
        onPointerDown={pz.onPointerDown}
        onPointerMove={pz.onPointerMove}
        onPointerUp={pz.onPointerUp}
        onPointerCancel={pz.onPointerCancel}
        onPointerLeave={pz.onPointerLeave}
        onDoubleClick={pz.onDoubleClick}
      >
        <div className="canvas-content" ref={pz.contentRef} style={{ transform: pz.transform }}>
          <canvas ref={canvasRef} data-testid="font-sample" aria-label={SAMPLE_LINES.join(' / ')} />
        </div>
      </div>
    </div>
  );
}

export default FontViewer;
