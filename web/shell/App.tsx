import { Suspense, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { currentPlatform, fileFromHost, type Platform, firstDroppedPath, hostOpenDialog, hostReadFile, HostFileTooLarge, onHostFileDrop } from '../src/host';
import { BackdropContext, FullscreenControlContext, type Backdrop, type BackdropState } from './contexts';
import { defaultBackdrop, type FileKind, type ViewerId } from './detect';
import { ViewerLoading } from './controls';
import { ViewerErrorBoundary } from './ErrorBoundary';
import { SettingsDrawer } from './drawer/SettingsDrawer';
import { FileStrip, LandingZone, takePickedFile } from './intake';
import { checkForUpdate } from './update';
import { afterTwoFrames } from '../src/firstFrames';
import { fetchGrantedFile, takeGrantToken } from '../src/edition';
import { classifyFile, MAX_OPEN_BYTES, TEXT_TOO_LARGE, TEXT_UNSUPPORTED } from './openFlow';
import { stopWarmUp, viewerComponent } from './catalogue';

interface OpenState {
  file: File | null;
  kind: FileKind | null;
  viewer: ViewerId | null;
  error: string | null;
}

const EMPTY: OpenState = { file: null, kind: null, viewer: null, error: null };

export const FORMAT_CHIPS = [
  '图片 · PSD',
  'PDF',
  'Word / DOC',
  'Excel / XLS / ODS',
  'PPT / PPTX',
  'RTF / EML',
  'DWG / DXF',
  'CorelDRAW',
  '3D 模型',
  'EPUB',
  '字体',
  '音频 / 视频',
  'ZIP / 7Z / RAR',
  'SQLite / Parquet',
];

const TEXT_DESKTOP_OPEN_FAILED = '桌面打开失败，请重试；若持续失败，请检查文件是否可读。';

/** A viewer's give-up has no visible effect on the shell; the viewer shows its own panel. */
function onViewerBroken(): void {}

export interface AppProps {
  /** Only for drawing the landing ahead of time; otherwise the page asks where it runs. */
  platform?: Platform;
}

export function App({ platform: fixedPlatform }: AppProps = {}): ReactNode {
  const [state, setState] = useState<OpenState>(EMPTY);
  const [landing, setLanding] = useState(true);
  const [immersive, setImmersive] = useState(false);
  const [backdrop, setBackdrop] = useState<Backdrop>('light');
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [zoneBusy, setZoneBusy] = useState(false);
  const [zoneError, setZoneError] = useState<string | null>(null);
  const sequence = useRef(0);
  const pickerRef = useRef<HTMLInputElement>(null);

  const reset = useCallback(() => {
    sequence.current += 1;
    setState(EMPTY);
  }, []);

  const goHome = useCallback(() => {
    reset();
    setLanding(true);
    setImmersive(false);
  }, [reset]);

  // Each act of the person (a drop, a pick in the dialog or the picker) takes the
  // next number at once, so the latest act wins even when an earlier read ends later.
  const act = useCallback(() => ++sequence.current, []);

  const open = useCallback(async (file: File, ticket?: number) => {
    const mine = ticket ?? act();
    if (sequence.current !== mine) return;
    performance.mark('velarix:chosen');
    stopWarmUp();
    setLanding(false);
    setImmersive(false);
    setState(EMPTY);
    const outcome = await classifyFile(file, () => sequence.current === mine);
    if (sequence.current !== mine || outcome.status === 'superseded') return;
    performance.mark('velarix:classified');
    if (outcome.status === 'error') {
      setState({ ...EMPTY, error: outcome.message });
    } else if (!viewerComponent(outcome.viewer)) {
      // Recognised, but this build carries no viewer for it yet.
      setState({ ...EMPTY, error: TEXT_UNSUPPORTED });
    } else {
      setState({ file: outcome.file, kind: outcome.kind, viewer: outcome.viewer, error: null });
    }
  }, [act]);

  // The backdrop follows the open file and its viewer until the user flips it.
  const fileName = state.file?.name ?? '';
  useEffect(() => {
    setBackdrop(defaultBackdrop(fileName, state.viewer));
  }, [state.file, state.viewer, fileName]);

  // The host tells the size first, so an oversized file is refused before any byte moves.
  const refuseTooLarge = useCallback((mine: number) => {
    if (sequence.current !== mine) return;
    setLanding(false);
    setImmersive(false);
    setState({ ...EMPTY, error: TEXT_TOO_LARGE });
  }, []);

  const openFromHostPath = useCallback(
    async (path: string) => {
      const mine = act();
      // The read takes the page's thread too (the bytes arrive on it): no viewer warms meanwhile.
      stopWarmUp();
      const bytes = await hostReadFile(path, MAX_OPEN_BYTES).catch((error: unknown) => {
        if (error instanceof HostFileTooLarge) return null;
        throw error;
      });
      if (bytes) await open(fileFromHost(path, bytes), mine);
      else refuseTooLarge(mine);
    },
    [act, open, refuseTooLarge],
  );

  const openDesktopDialog = useCallback(async () => {
    setZoneError(null);
    setZoneBusy(true);
    try {
      const path = await hostOpenDialog();
      if (path) await openFromHostPath(path);
    } catch (error) {
      console.error('桌面打开失败', error);
      setZoneError(TEXT_DESKTOP_OPEN_FAILED);
    } finally {
      setZoneBusy(false);
    }
  }, [openFromHostPath]);

  // Drops on the desktop window arrive from the host as paths. Registered in
  // the same commit as the page's markup, so a drop onto a painted page is never missed.
  useLayoutEffect(() => {
    let live = true;
    const unlisten = onHostFileDrop((payload) => {
      if (!live) return;
      const path = firstDroppedPath(payload);
      if (!path) return;
      openFromHostPath(path).catch(() => {
        // A dropped path that cannot be read is ignored.
      });
    });
    return () => {
      live = false;
      unlisten();
    };
  }, [openFromHostPath]);

  // The Windows program opens this page for a file it was given: opened as if dropped.
  useEffect(() => {
    const token = takeGrantToken();
    if (!token) return;
    const mine = act();
    stopWarmUp();
    void fetchGrantedFile(token, MAX_OPEN_BYTES).then((outcome) => {
      if (outcome.status === 'file') void open(outcome.file, mine);
      else if (outcome.status === 'too-large') refuseTooLarge(mine);
      else if (sequence.current === mine) setZoneError(TEXT_DESKTOP_OPEN_FAILED);
    });
  }, [act, open, refuseTooLarge]);

  // Keep a stray drop from navigating the page away to the file.
  useEffect(() => {
    const guard = (event: DragEvent) => {
      const target = event.target as Element | null;
      if (target?.closest?.('.drop-zone, .file-strip')) return;
      event.preventDefault();
    };
    document.addEventListener('dragover', guard);
    document.addEventListener('drop', guard);
    return () => {
      document.removeEventListener('dragover', guard);
      document.removeEventListener('drop', guard);
    };
  }, []);

  const openPicker = useCallback(() => pickerRef.current?.click(), []);
  const openFile = useCallback((file: File) => void open(file), [open]);
  const closeDrawer = useCallback(() => setDrawerOpen(false), []);

  // One silent update check per page, once the landing has painted; its result waits for the update panel.
  useEffect(() => afterTwoFrames(() => void checkForUpdate()), []);

  // From here the page answers the person (the benches read this mark).
  useEffect(() => {
    performance.mark('velarix:ready');
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'o') {
        event.preventDefault();
        openPicker();
        return;
      }
      if (event.key !== 'Escape') return;
      if (drawerOpen) setDrawerOpen(false);
      else if (immersive) setImmersive(false);
      else goHome();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [drawerOpen, immersive, goHome, openPicker]);

  const backdropState = useMemo<BackdropState>(
    () => ({ backdrop, toggle: () => setBackdrop((b) => (b === 'dark' ? 'light' : 'dark')) }),
    [backdrop],
  );

  const fileOpen = state.file !== null && !landing;
  const fullscreenButton = fileOpen ? (
    <button
      type="button"
      className="immersive-toggle"
      aria-label={immersive ? '退出全屏' : '全屏'}
      onClick={() => setImmersive((on) => !on)}
    >
      {immersive ? '退出全屏' : '全屏'}
    </button>
  ) : null;

  const platform = fixedPlatform ?? currentPlatform();

  return (
    <BackdropContext.Provider value={backdropState}>
      <FullscreenControlContext.Provider value={fullscreenButton}>
        <div className={immersive ? 'page immersive' : 'page'} data-testid="page">
          <button
            type="button"
            className="settings-button"
            aria-label="设置"
            title="设置"
            onClick={() => setDrawerOpen(true)}
          >
            <svg viewBox="0 0 24 24" width="20" height="20" aria-hidden="true">
              <path
                fill="currentColor"
                d="M19.4 13a7.8 7.8 0 0 0 0-2l2.1-1.6-2-3.4-2.5 1a7.6 7.6 0 0 0-1.7-1L15 3.3h-4l-.4 2.7a7.6 7.6 0 0 0-1.7 1l-2.5-1-2 3.4L6.6 11a7.8 7.8 0 0 0 0 2l-2.2 1.6 2 3.4 2.5-1c.5.4 1.1.8 1.7 1l.4 2.7h4l.4-2.7c.6-.2 1.2-.6 1.7-1l2.5 1 2-3.4L19.4 13ZM13 15.5a3.5 3.5 0 1 1 0-7 3.5 3.5 0 0 1 0 7Z"
              />
            </svg>
          </button>
          <header className="page-header">
            <h1
              className="page-title"
              role="button"
              tabIndex={0}
              title="返回首页"
              onClick={goHome}
              onKeyDown={(event) => {
                if (event.key === 'Enter' || event.key === ' ') {
                  event.preventDefault();
                  goHome();
                }
              }}
            >
              晴川文阅 <span className="page-title-brand">Velarix</span>
            </h1>
            <p className="page-tagline">
              一个入口，覆盖绝大多数格式的文件浏览器，所有文件均在本机中解析，不上传服务器，保护隐私。
            </p>
            {!landing && <FileStrip platform={platform} fileName={state.file?.name ?? null} onPick={openPicker} onFile={openFile} />}
          </header>
          {landing ? (
            <section className="landing">
              <LandingZone
                platform={platform}
                busy={zoneBusy}
                error={zoneError}
                onDesktopOpen={openDesktopDialog}
                onFile={openFile}
              />
              <ul className="format-chips" aria-label="支持格式概览">
                {FORMAT_CHIPS.map((chip) => (
                  <li key={chip} className="format-chip">
                    {chip}
                  </li>
                ))}
              </ul>
            </section>
          ) : state.error ? (
            <div className="error-panel" data-testid="error-panel">
              <p role="alert">{state.error}</p>
              <button type="button" onClick={goHome}>
                返回选择另一个文件
              </button>
            </div>
          ) : (
            <main className="viewer-area" data-bg={backdrop} data-testid="viewer-area">
              {state.file && state.viewer ? (
                <MountedViewer file={state.file} viewer={state.viewer} />
              ) : (
                <ViewerLoading text="正在解析文件…" testId="viewer-loading" />
              )}
            </main>
          )}
          <SettingsDrawer open={drawerOpen} onClose={closeDrawer} />
          <input
            ref={pickerRef}
            type="file"
            hidden
            data-testid="global-file-input"
            onChange={(event) => {
              const file = takePickedFile(event);
              if (file) void open(file);
            }}
          />
        </div>
      </FullscreenControlContext.Provider>
    </BackdropContext.Provider>
  );
}

function MountedViewer({ file, viewer }: { file: File; viewer: ViewerId }): ReactNode {
  const Viewer = viewerComponent(viewer);
  if (!Viewer) return null;
  const key = [viewer, file.name, file.size, file.lastModified].join(':');
  return (
    <ViewerErrorBoundary key={key} onBroken={onViewerBroken}>
      <Suspense fallback={<ViewerLoading text="正在加载查看器…" testId="viewer-loading" />}>
        <Viewer file={file} onBroken={onViewerBroken} />
      </Suspense>
    </ViewerErrorBoundary>
  );
}
