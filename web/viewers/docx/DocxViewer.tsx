import { useCallback, useEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { ViewerFailure, ViewerLoading, DocZoomStage, assertZipWithinLimits, currentBackdrop, type ViewerProps } from '../../shell/kit';
import { DocxRenderSession, renderDocx } from './docxRender';
import { followInDocumentLink } from '../common/inDocumentLinks';
import './docx.css';

export const DOCX_LABEL = '该文档';
export const DOCX_FAILED = '无法解析此 Word 文档（可能已损坏或加密）。';
const TEXT_PARSING = '正在解析文件…';

export function DocxViewer({ file, onBroken }: ViewerProps): ReactNode {
  const [scale, setScale] = useState(1);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(true);
  const backdrop = currentBackdrop();
  const contentRef = useRef<HTMLDivElement>(null);
  const brokenRef = useRef(onBroken);
  brokenRef.current = onBroken;

  useEffect(() => {
    const host = contentRef.current;
    const session = new DocxRenderSession();
    setError(null);
    setBusy(true);
    host?.replaceChildren();
    (async () => {
      const buffer = await file.arrayBuffer();
      assertZipWithinLimits(new Uint8Array(buffer), DOCX_LABEL);
      if (session.cancelled || !host || contentRef.current !== host) return;
      await renderDocx(buffer, host, session, () => {
        if (!session.cancelled) setBusy(false);
      });
    })().catch((err: unknown) => {
      if (session.cancelled) return;
      console.error('[DocxViewer]', err);
      setError(DOCX_FAILED);
      setBusy(false);
      brokenRef.current?.();
    });
    return () => {
      session.cancel();
      host?.replaceChildren();
    };
  }, [file]);

  // In-document targets scroll inside the stage instead of changing the page's address.
  const onClick = useCallback((e: MouseEvent<HTMLDivElement>) => followInDocumentLink(e, contentRef.current), []);

  if (error !== null) {
    return <ViewerFailure message={error} />;
  }
  return (
    <DocZoomStage scale={scale} setScale={setScale} contentKey={file}>
      {busy && <ViewerLoading text={TEXT_PARSING} className="docx-loading" />}
      <div className="docx-container" data-testid="docx-preview" data-backdrop={backdrop} ref={contentRef} onClick={onClick} />
    </DocZoomStage>
  );
}

export default DocxViewer;
