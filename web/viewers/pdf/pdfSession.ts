// One opened PDF and everything attached to it: the loading task, the
// document, the page-viewer, the pinch watcher and the wheel handler. Kept free
// of React and of pdf.js imports so the state machine can be tested with fakes.
import { EmptyDocument } from '../common/viewerError';

/** A document whose page list is empty. */
export const PDF_EMPTY = '此 PDF 没有可显示的页面';

export interface PdfDocumentHandle {
  readonly numPages: number;
  destroy(): Promise<void>;
}

/** pdf.js asks through this for a user password; `reason` tells a first ask from a wrong answer. */
export type PasswordCallback = (update: (password: string) => void, reason: number) => void;

/** pdf.js's reasons for asking (its `PasswordResponses`). */
export const NEED_PASSWORD = 1;
export const INCORRECT_PASSWORD = 2;

export interface PdfLoadingTask<D extends PdfDocumentHandle = PdfDocumentHandle> {
  readonly promise: Promise<D>;
  destroy(): Promise<void>;
  onPassword?: PasswordCallback | null;
}

export interface ScaleUpdate {
  steps?: number;
  scaleFactor?: number;
  origin?: [number, number];
}

export interface PdfPageViewer {
  scrollMode: number;
  currentScaleValue: string;
  /** null detaches: pages go and the document-wide listeners of its editor manager are removed. */
  setDocument(doc: PdfDocumentHandle | null): void;
  update(): void;
  updateScale(options: ScaleUpdate): void;
  cleanup(): void;
}

export interface PageViewerModule {
  /** A page-viewer on its own new event bus. */
  createViewer(options: { container: HTMLDivElement; viewer: HTMLDivElement }): PdfPageViewer;
  verticalScrollMode: number;
}

export type PinchHandler = (origin: [number, number], previousDistance: number, distance: number) => void;

export interface PdfLibrary {
  openDocument(data: Uint8Array): PdfLoadingTask;
  createPinchWatcher(container: HTMLDivElement, signal: AbortSignal, onPinching: PinchHandler): { destroy(): void };
  loadPageViewer(): Promise<PageViewerModule>;
}

export interface PdfSessionEvents {
  /** The page-viewer has the document; pages draw themselves from here on. */
  onReady(): void;
  /** Opening gave up; called at most once and never after `dispose`. */
  onFail(reason: unknown): void;
  /**
   * The document needs its user password: resolves with the person's answer, or
   * null when they give up (the session then fails). `wrong` after a refused one.
   * Without it a locked document fails at once.
   */
  askPassword?(wrong: boolean): Promise<string | null>;
}

/** Reason a session fails with when the person declines to give the password. */
export const PASSWORD_DECLINED = 'password_declined';

export interface PdfSession {
  fit(): void;
  dispose(): void;
}

export const PAGE_WIDTH = 'page-width';

/** Pinch ratio to hand to the page-viewer, or null when the event must be ignored. */
export function pinchFactor(previousDistance: number, distance: number): number | null {
  if (!(previousDistance > 0)) return null;
  const factor = distance / previousDistance;
  return Number.isFinite(factor) && factor > 0 ? factor : null;
}

/** Steps for one Ctrl/Cmd-wheel event: one per event whatever its size, none for a zero delta. */
export function wheelSteps(deltaY: number): -1 | 0 | 1 {
  if (deltaY < 0) return 1;
  if (deltaY > 0) return -1;
  return 0;
}

export function startPdfSession(
  file: Blob,
  container: HTMLDivElement,
  viewerElement: HTMLDivElement,
  lib: PdfLibrary,
  events: PdfSessionEvents,
): PdfSession {
  let cancelled = false;
  let task: PdfLoadingTask | null = null;
  let doc: PdfDocumentHandle | null = null;
  let viewer: PdfPageViewer | null = null;
  let pinch: { destroy(): void } | null = null;
  let wheelInstalled = false;
  // The watcher is destroyed explicitly; its signal only has to exist.
  const watcherSignal = new AbortController().signal;

  const onWheel = (e: WheelEvent) => {
    if (!e.ctrlKey && !e.metaKey) return;
    // Cancel even when nothing zooms, or the web view zooms the whole page.
    e.preventDefault();
    const steps = wheelSteps(e.deltaY);
    if (cancelled || !viewer || steps === 0) return;
    viewer.updateScale({ steps });
  };

  const onPinching: PinchHandler = (origin, previousDistance, distance) => {
    if (cancelled || !viewer) return;
    const factor = pinchFactor(previousDistance, distance);
    if (factor === null) return;
    viewer.updateScale({ scaleFactor: factor, origin });
  };

  const release = () => {
    pinch?.destroy();
    pinch = null;
    if (wheelInstalled) container.removeEventListener('wheel', onWheel);
    wheelInstalled = false;
    viewer?.cleanup();
    // Without this the page-viewer's listeners on the document keep it and its pages alive.
    viewer?.setDocument(null);
    viewer = null;
    // Destroying the task also ends the worker when the document never arrived.
    const pending = doc ? doc.destroy() : task?.destroy();
    pending?.catch(() => {});
    doc = null;
    task = null;
  };

  const run = async () => {
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (cancelled) return;
    const opening = lib.openDocument(bytes);
    task = opening;
    // Declining the password ends the opening here; the loading task is destroyed by release().
    let decline: (reason: Error) => void = () => {};
    const declined = new Promise<never>((_, reject) => {
      decline = reject;
    });
    const ask = events.askPassword;
    if (ask) {
      opening.onPassword = (update, reason) => {
        ask(reason === INCORRECT_PASSWORD).then((password) => {
          if (cancelled) return;
          if (password === null) decline(new Error(PASSWORD_DECLINED));
          else update(password);
        }, decline);
      };
    }
    const opened = await Promise.race([opening.promise, declined]);
    if (cancelled) {
      opened.destroy().catch(() => {});
      return;
    }
    if (opened.numPages === 0) {
      opened.destroy().catch(() => {});
      task = null;
      throw new EmptyDocument(PDF_EMPTY);
    }
    doc = opened;
    const mod = await lib.loadPageViewer();
    if (cancelled) return;
    const created = mod.createViewer({ container, viewer: viewerElement });
    viewer = created;
    created.scrollMode = mod.verticalScrollMode;
    created.setDocument(opened);
    created.update();
    pinch = lib.createPinchWatcher(container, watcherSignal, onPinching);
    container.addEventListener('wheel', onWheel, { passive: false });
    wheelInstalled = true;
    events.onReady();
  };

  run().catch((reason: unknown) => {
    if (cancelled) return;
    console.error('[PdfViewer] 打开失败', reason);
    // A viewer that gave up holds nothing: the panel replaces the pages.
    cancelled = true;
    release();
    events.onFail(reason);
  });

  return {
    fit() {
      if (!cancelled && viewer) viewer.currentScaleValue = PAGE_WIDTH;
    },
    dispose() {
      cancelled = true;
      release();
    },
  };
}
