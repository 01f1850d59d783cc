import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import 'pdfjs-dist/web/pdf_viewer.css';
import { HScrollBar, ZoomToolbar, type ViewerProps } from '../../shell/kit';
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

interface PdfDocumentViewProps extends ViewerProps {
  library: PdfLibrary;
}

/** One file, one lifetime: opened on mount, everything released on unmount. */
export function PdfDocumentView({ file, onBroken, library }: PdfDocumentViewProps): ReactNode {
  const [loading, setLoading] = useState(true);
  const [broken, setBroken] = useState(false);
  const [container, setContainer] = useState<HTMLDivElement | null>(null);
  const viewerRef = useRef<HTMLDivElement | null>(null);
  const sessionRef = useRef<PdfSession | null>(null);
  const brokenRef = useRef(onBroken);
  brokenRef.current = onBroken;

  useEffect(() => {
    const inner = viewerRef.current;
    if (!container || !inner) return;
    setLoading(true);
    setBroken(false);
    const session = startPdfSession(file, container, inner, library, {
      onReady: () => setLoading(false),
      onFail: () => {
        setLoading(false);
        setBroken(true);
        brokenRef.current?.();
      },
    });
    sessionRef.current = session;
    return () => {
      sessionRef.current = null;
      session.dispose();
    };
    // The container exists until the panel replaces it, and is never recreated for the same file.
  }, [file, library, container]);

  const fit = useCallback(() => sessionRef.current?.fit(), []);

  if (broken) {
    return (
      <div className="pdf-viewer viewer-column" data-testid="pdf-viewer">
        <PdfBrokenPanel />
      </div>
    );
  }
  return (
    <div className="pdf-viewer viewer-column" data-testid="pdf-viewer">
      <ZoomToolbar onFit={fit} />
      <div className="pdf-stage">
        {loading && (
          <p className="viewer-loading pdf-loading" data-testid="viewer-loading">
            <span className="viewer-loading-ring" aria-hidden="true" />
            {PDF_LOADING}
          </p>
        )}
        <div className="pdf-scroll-container" data-testid="pdf-scroll" ref={setContainer}>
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
