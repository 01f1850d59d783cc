import { useCallback, useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import DxfParser from 'dxf-viewer/src/parser/DxfParser.js';
import {
  PARSE_LIMITS_MB,
  ViewerFailure,
  ViewerLoading,
  ViewerNotice,
  ZoomToolbar,
  currentBackdrop,
  pointerDistance,
  pointerMidpoint,
  type ViewerProps,
} from '../../shell/kit';
import type { Backdrop } from '../../shell/contexts';
import { runWorkerJob } from '../common/workerJob';
import { useViewerLoad, type LoadContext } from '../common/useViewerLoad';
import {
  DEFAULT_VIEWPORT,
  ZOOM_STEP,
  fitView,
  panView,
  pinchFactor,
  pinchView,
  zoomAbout,
  zoomRange,
  type CadView,
  type FitBox,
  type Point,
  type ZoomRange,
} from './cadCamera';
import { loadTextFonts, textFontUrls } from './cadFonts';
import { CadStage, showBuiltScene } from './cadScene';
import { dwgBytesToDxfText } from './dwg';
import { DxfParseGiveUp, normalizeStyleFonts, parseDxfText, withoutTextEntities, type DxfModel } from './dxfModel';
import { buildDxfScene, type SerializedDxfScene } from './dxfScene';
import type { DxfSceneRequest } from './dxfScene.worker';
import { decodeDxfBuffer, isDxfBuffer } from './dxfText';
import './cad.css';

export { isDxfBuffer, decodeDxfBuffer, dxfEncodingForCodepage } from './dxfText';
export { isSerifFontFile, normalizeStyleFonts, parseDxfText, withoutTextEntities } from './dxfModel';
export { dwgBytesToDxfText } from './dwg';

export const CAD_SUBJECT = '该图纸';
export const CAD_FAILED = '无法解析此 CAD 文件（图纸可能含外部参照、加密或当前设备不支持 WebGL 渲染）。';
export const CAD_NOTICE = '若显示不全，可先点击「适配屏幕」或缩放查看；图纸含外部参照或代理对象时，部分内容可能确实缺失。';
const TEXT_RENDERING = '正在渲染图纸…';
const TEXT_GEOMETRY_READY = '几何已就绪，文字加载中…';
// Parsing a 60 MB drawing takes seconds; one that takes minutes is not worth waiting for.
const PARSE_TIME_BUDGET_MS = 180_000;

type Phase = 'loading' | 'text-loading' | 'ready';

/** What the pointer handlers work on once the geometry is drawn. */
interface CadControl {
  stage: CadStage;
  view: CadView;
  fitBox: FitBox;
  fitScale: number;
  range: ZoomRange;
}

const parseHere = (text: string) => new DxfParser().parseSync(text) as DxfModel | null;

/** The two passes of a drawing: the geometry first, the whole drawing with its texts after it. */
interface DrawingScenes {
  geometry: Promise<SerializedDxfScene>;
  full: Promise<SerializedDxfScene>;
}

/** Parsing and both scene builds in a worker; this thread only receives buffers. */
function scenesInWorker(text: string, signal: AbortSignal): DrawingScenes {
  let geometryArrived!: (scene: SerializedDxfScene) => void;
  const geometry = new Promise<SerializedDxfScene>((resolve) => (geometryArrived = resolve));
  const full =
    typeof Worker === 'undefined'
      ? Promise.reject(new Error('no workers here'))
      : runWorkerJob<DxfSceneRequest, SerializedDxfScene, SerializedDxfScene>(
          () => new Worker(new URL('./dxfScene.worker.ts', import.meta.url), { type: 'module' }),
          { text, fontUrls: textFontUrls() },
          { signal, timeoutMs: PARSE_TIME_BUDGET_MS, onProgress: geometryArrived },
        ).catch((error: unknown) => {
          if (error instanceof Error && /timed out/.test(error.message)) throw new DxfParseGiveUp(error.message);
          throw error;
        });
  // A worker that fails before the geometry fails the geometry too.
  return { geometry: Promise.race([geometry, full.then(() => Promise.reject(new Error('no geometry pass')))]), full };
}

/** The same work on this thread, for when the worker could not do it. */
function scenesHere(text: string, signal: AbortSignal): DrawingScenes {
  const model = parseDxfText(text, parseHere);
  const fonts = loadTextFonts(textFontUrls(), signal);
  fonts.catch(() => undefined);
  const geometry = model.then((m) => {
    normalizeStyleFonts(m);
    return buildDxfScene(withoutTextEntities(m), []);
  });
  const full = geometry.then(async () => buildDxfScene(await model, await fonts));
  full.catch(() => undefined);
  return { geometry, full };
}

function viewportSize(el: HTMLElement): { width: number; height: number } {
  const width = el.clientWidth;
  const height = el.clientHeight;
  return width > 0 && height > 0 ? { width, height } : DEFAULT_VIEWPORT;
}

interface PanRecord {
  id: number;
  start: Point;
  view: CadView;
}

interface PinchRecord {
  distance: number;
  mid: Point;
  view: CadView;
}

export function CadViewer({ file, onBroken }: ViewerProps): ReactNode {
  const backdrop = currentBackdrop();
  const backdropRef = useRef<Backdrop>(backdrop);
  backdropRef.current = backdrop;
  const viewportRef = useRef<HTMLDivElement>(null);
  const controlRef = useRef<CadControl | null>(null);
  const pointers = useRef(new Map<number, Point>());
  const pan = useRef<PanRecord | null>(null);
  const pinch = useRef<PinchRecord | null>(null);
  const [phase, setPhase] = useState<Phase>('loading');

  const draw = useCallback(() => {
    const control = controlRef.current;
    const el = viewportRef.current;
    if (!control || !el) return;
    const { width, height } = viewportSize(el);
    control.stage.render(control.view, width, height);
  }, []);

  const setView = useCallback(
    (view: CadView) => {
      const control = controlRef.current;
      if (!control || view === control.view) return;
      control.view = view;
      draw();
    },
    [draw],
  );

  const fit = useCallback(() => {
    const control = controlRef.current;
    const el = viewportRef.current;
    if (!control || !el) return;
    const { width, height } = viewportSize(el);
    setView(fitView(control.fitBox, width, height));
  }, [setView]);

  const load = async (source: File, ctx: LoadContext): Promise<CadControl> => {
    pointers.current.clear();
    pan.current = null;
    pinch.current = null;
    controlRef.current = null;
    setPhase('loading');
    const viewport = viewportRef.current;
    if (!viewport) throw new Error('no viewport');

    const bytes = new Uint8Array(await source.arrayBuffer());
    ctx.check();
    const text = isDxfBuffer(bytes) ? decodeDxfBuffer(bytes) : await dwgBytesToDxfText(bytes, undefined, ctx.signal);
    ctx.check();
    let scenes = scenesInWorker(text, ctx.signal);
    scenes.full.catch(() => undefined);
    let geometryScene: SerializedDxfScene;
    try {
      geometryScene = await scenes.geometry;
    } catch (error) {
      // A parser that ran out of time is not retried here, where it would hang the page instead.
      if (error instanceof DxfParseGiveUp || (error instanceof DOMException && error.name === 'AbortError')) throw error;
      console.warn('[CadViewer] background build failed; building here', error);
      ctx.check();
      scenes = scenesHere(text, ctx.signal);
      geometryScene = await scenes.geometry;
    }
    ctx.check();

    const stage = new CadStage(viewport, backdropRef.current);
    ctx.scope.add(() => {
      if (controlRef.current?.stage === stage) controlRef.current = null;
      stage.dispose();
    });
    const geometry = await showBuiltScene(geometryScene, stage.renderer, viewport, stage.clearColour);
    if (ctx.signal.aborted) geometry.dispose();
    ctx.check();
    stage.show(geometry);
    const size = viewportSize(viewport);
    const view = fitView(geometry.fitBox, size.width, size.height);
    const control: CadControl = { stage, view, fitBox: geometry.fitBox, fitScale: view.scale, range: zoomRange(view.scale) };
    controlRef.current = control;
    draw();
    setPhase('text-loading');

    const full = await showBuiltScene(await scenes.full, stage.renderer, viewport, stage.clearColour);
    if (ctx.signal.aborted) full.dispose();
    ctx.check();
    stage.show(full);
    draw();
    setPhase('ready');
    return control;
  };

  const state = useViewerLoad(file, load, {
    failure: CAD_FAILED,
    onBroken,
    ceiling: { mb: PARSE_LIMITS_MB.cad, what: CAD_SUBJECT },
    tag: '[CadViewer]',
  });

  // Resizing redraws the current view; it never refits.
  useEffect(() => {
    const el = viewportRef.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => draw());
    observer.observe(el);
    return () => observer.disconnect();
  }, [draw, state.status]);

  useEffect(() => {
    const control = controlRef.current;
    if (!control) return;
    control.stage.setBackdrop(backdrop);
    draw();
  }, [backdrop, draw]);

  // A native listener: React's wheel handler is passive and cannot keep the page from scrolling.
  useEffect(() => {
    const el = viewportRef.current;
    if (!el) return;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      const control = controlRef.current;
      if (!control) return;
      const rect = el.getBoundingClientRect();
      const { width, height } = viewportSize(el);
      const factor = event.deltaY < 0 ? ZOOM_STEP : 1 / ZOOM_STEP;
      setView(zoomAbout(control.view, factor, event.clientX - rect.left, event.clientY - rect.top, width, height, control.range));
    };
    el.addEventListener('wheel', onWheel, { passive: false });
    return () => el.removeEventListener('wheel', onWheel);
  }, [setView, state.status]);

  const local = (event: { clientX: number; clientY: number }): Point => {
    const rect = viewportRef.current!.getBoundingClientRect();
    return { x: event.clientX - rect.left, y: event.clientY - rect.top };
  };

  const startPinch = () => {
    const control = controlRef.current;
    const [a, b] = [...pointers.current.values()];
    if (!control || !a || !b) return;
    pinch.current = { distance: pointerDistance(a, b), mid: pointerMidpoint(a, b), view: control.view };
    pan.current = null;
  };

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    const control = controlRef.current;
    if (!control) return;
    const p = local(event);
    pointers.current.set(event.pointerId, p);
    event.currentTarget.setPointerCapture?.(event.pointerId);
    if (pointers.current.size >= 2) startPinch();
    else if (event.button === 0) pan.current = { id: event.pointerId, start: p, view: control.view };
  };

  const onPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const control = controlRef.current;
    if (!control || !pointers.current.has(event.pointerId)) return;
    const p = local(event);
    pointers.current.set(event.pointerId, p);
    const el = viewportRef.current!;
    const { width, height } = viewportSize(el);
    if (pinch.current && pointers.current.size >= 2) {
      const [a, b] = [...pointers.current.values()];
      const factor = pinchFactor(pinch.current.distance, pointerDistance(a, b));
      if (factor === null) return;
      setView(pinchView(pinch.current.view, factor, pinch.current.mid, pointerMidpoint(a, b), width, height, control.range));
      return;
    }
    const record = pan.current;
    if (record && record.id === event.pointerId) {
      setView(panView(record.view, p.x - record.start.x, p.y - record.start.y));
    }
  };

  const onPointerEnd = (event: ReactPointerEvent<HTMLDivElement>) => {
    pointers.current.delete(event.pointerId);
    const control = controlRef.current;
    if (pinch.current && pointers.current.size < 2) {
      pinch.current = null;
      // The finger still down carries on panning from where it is now.
      const [rest] = [...pointers.current.entries()];
      pan.current = rest && control ? { id: rest[0], start: rest[1], view: control.view } : null;
      return;
    }
    if (pan.current?.id === event.pointerId) pan.current = null;
  };

  const onDoubleClick = (event: React.MouseEvent<HTMLDivElement>) => {
    const control = controlRef.current;
    const el = viewportRef.current;
    if (!control || !el) return;
    const p = local(event);
    const { width, height } = viewportSize(el);
    if (control.stage.pointerHit(p.x, p.y, height)) {
      setView(zoomAbout(control.view, ZOOM_STEP, p.x, p.y, width, height, control.range));
    } else {
      fit();
    }
  };

  if (state.status === 'failed') return <ViewerFailure message={state.message} />;
  const shownPhase: Phase = state.status === 'ready' ? 'ready' : phase;
  return (
    <div className="cad-viewer">
      <ViewerNotice tone="warn">{CAD_NOTICE}</ViewerNotice>
      <div className="zoom-stage">
        <ZoomToolbar onFit={fit} />
        <div
          className="canvas-viewport"
          data-testid="cad-canvas"
          ref={viewportRef}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerEnd}
          onPointerCancel={onPointerEnd}
          onDoubleClick={onDoubleClick}
        >
          {shownPhase === 'loading' && <ViewerLoading text={TEXT_RENDERING} />}
          {shownPhase === 'text-loading' && <div className="cad-text-loading">{TEXT_GEOMETRY_READY}</div>}
        </div>
      </div>
    </div>
  );
}

export default CadViewer;
