import { useCallback, useRef, useState, type FormEvent, type ReactNode } from 'react';
import 'pdfjs-dist/web/pdf_viewer.css';
import { HScrollBar, ViewerEmpty, ZoomToolbar, type ViewerProps } from '../../shell/kit';
import { useViewerLoad } from '../common/useViewerLoad';
import { pdfjsLibrary } from './pdfjsLibrary';
import { startPdfSession, type PdfLibrary, type PdfSession } from './pdfSession';
import './pdf.css';

export const PDF_LOADING = '正在渲染 PDF…';
export const PDF_BROKEN_TITLE = '这个 PDF 无法显示';
export const PDF_BROKEN_HINT = '文件可能已损坏，或不是标准 PDF。';

export function PdfBrokenPanel(): ReactNode {
  return (
    <div className="viewer-broken" role="alert" data-testid="pdf-broken">
      <div className="viewer-broken-icon" aria-hidden="true">
        <svg
          viewBox="0 0 24 24"
          width="24"
          height="24"
          fill="none"
          stroke="currentColor"
          strokeWidth="1.8"
          strokeLinecap="round"
          strokeLinejoin="round"
        >
          <path d="M10.3 3.9 1.8 18a2 2 0 0 0 1.7 3h17a2 2 0 0 0 1.7-3L13.7 3.9a2 2 0 0 0-3.4 0z" />
          <path d="M12 9v4" />
          <path d="M12 17h.01" />
        </svg>
      </div>
      <div className="viewer-broken-title">{PDF_BROKEN_TITLE}</div>
      <div className="viewer-broken-hint">{PDF_BROKEN_HINT}</div>
    </div>
  );
}

export const PDF_PASSWORD_PROMPT = '此 PDF 受密码保护，请输入密码后打开。';
export const PDF_PASSWORD_WRONG = '密码错误，请重试。';

interface PasswordFormProps {
  wrong: boolean;
  onAnswer(password: string | null): void;
}

/** Asks for the user password in the viewer area; the typed text lives only while the form is shown. */
export function PdfPasswordForm({ wrong, onAnswer }: PasswordFormProps): ReactNode {
  const [value, setValue] = useState('');
  const submit = (e: FormEvent) => {
    e.preventDefault();
    setValue('');
    onAnswer(value);
  };
  return (
    <form className="pdf-password" data-testid="pdf-password" onSubmit={submit}>
      <label className="pdf-password-label" htmlFor="pdf-password-input">
        {PDF_PASSWORD_PROMPT}
      </label>
      <input
        id="pdf-password-input"
        className="pdf-password-input"
        type="password"
        autoComplete="off"
        autoFocus
        aria-label="密码"
        value={value}
        onChange={(e) => setValue(e.target.value)}
      />
      {wrong && (
        <p className="pdf-password-wrong" role="alert">
          {PDF_PASSWORD_WRONG}
        </p>
      )}
      <div className="pdf-password-actions">
        <button type="button" className="pdf-password-cancel" onClick={() => onAnswer(null)}>
          取消
        </button>
        <button type="submit" className="pdf-password-open">
          打开
        </button>
      </div>
    </form>
  );
}

interface PdfDocumentViewProps extends ViewerProps {
  library: PdfLibrary;
}

/** One file, one lifetime: opened on mount, everything released on unmount. */
export function PdfDocumentView({ file, onBroken, library }: PdfDocumentViewProps): ReactNode {
  // The stage is laid out while loading (the loading line sits over it), so the
  // load finds the scroll container and the inner element in place.
  const [container, setContainer] = useState<HTMLDivElement | null>(null);
  const containerRef = useRef<HTMLDivElement | null>(null);
  const viewerRef = useRef<HTMLDivElement | null>(null);
  const bindContainer = useCallback((el: HTMLDivElement | null) => {
    containerRef.current = el;
    setContainer(el);
  }, []);
  const [asking, setAsking] = useState<{ wrong: boolean } | null>(null);
  const answerRef = useRef<((password: string | null) => void) | null>(null);

  const state = useViewerLoad(
    file,
    (f, ctx) =>
      new Promise<PdfSession>((resolve, reject) => {
        const stage = containerRef.current;
        const inner = viewerRef.current;
        if (!stage || !inner) throw new Error('pdf stage missing');
        const session = startPdfSession(f, stage, inner, library, {
          onReady: () => resolve(session),
          onFail: reject,
          askPassword: (wrong) =>
            new Promise<string | null>((answer) => {
              answerRef.current = answer;
              setAsking({ wrong });
            }),
        });
        ctx.scope.add(() => {
          answerRef.current = null;
          session.dispose();
        });
      }),
    { failure: PDF_BROKEN_HINT, onBroken, tag: '[PdfViewer]' },
    [library],
  );

  const answer = useCallback((password: string | null) => {
    const reply = answerRef.current;
    answerRef.current = null;
    setAsking(null);
    reply?.(password);
  }, []);

  const session = state.status === 'ready' ? state.value : null;
  const fit = useCallback(() => session?.fit(), [session]);

  if (state.status === 'failed') {
    return (
      <div className="pdf-viewer viewer-column" data-testid="pdf-viewer">
        {state.empty ? <ViewerEmpty message={state.message} /> : <PdfBrokenPanel />}
      </div>
    );
  }
  return (
    <div className="pdf-viewer viewer-column" data-testid="pdf-viewer">
      <ZoomToolbar onFit={fit} />
      <div className="pdf-stage">
        {state.status === 'loading' && !asking && (
          <p className="viewer-loading pdf-loading" data-testid="viewer-loading">
            <span className="viewer-loading-ring" aria-hidden="true" />
            {PDF_LOADING}
          </p>
        )}
        {asking && <PdfPasswordForm wrong={asking.wrong} onAnswer={answer} />}
        <div className="pdf-scroll-container" data-testid="pdf-scroll" ref={bindContainer}>
          <div className="pdfViewer pdfViewerContainer" ref={viewerRef} />
        </div>
        <HScrollBar container={container} />
      </div>
    </div>
  );
}

// A fresh document view per file object, even if a parent hands over another file without remounting.
const fileIds = new WeakMap<File, number>();
let nextFileId = 0;
function fileId(file: File): number {
  let id = fileIds.get(file);
  if (id === undefined) {
    id = ++nextFileId;
    fileIds.set(file, id);
  }
  return id;
}

export default function PdfViewer({ file, onBroken }: ViewerProps): ReactNode {
  return <PdfDocumentView key={fileId(file)} file={file} onBroken={onBroken} library={pdfjsLibrary} />;
}
