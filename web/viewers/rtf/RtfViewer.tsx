import { useEffect, useRef, useState, type ReactNode } from 'react';
import { ViewerFailure, ViewerLoading, DocZoomStage, PARSE_LIMITS_MB, exceedsLimit, limitMessage, type ViewerProps } from '../../shell/kit';
import { renderRtf } from './renderRtf';
import { sanitizeRtfLinks } from './sanitizeRtfLinks';
import './rtf.css';

export { sanitizeRtfLinks };

export const RTF_LABEL = '该 RTF 文档';
export const RTF_FAILED = '无法解析此 RTF 文档（可能已损坏）。';
const TEXT_PARSING = '正在解析文件…';

export function RtfViewer({ file, onBroken }: ViewerProps): ReactNode {
  const [scale, setScale] = useState(1);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(true);
  const contentRef = useRef<HTMLDivElement>(null);
  const brokenRef = useRef(onBroken);
  brokenRef.current = onBroken;

  useEffect(() => {
    // Refs are already detached when an unmount cleanup runs; keep the element.
    const host = contentRef.current;
    let cancelled = false;
    const alive = () => !cancelled && host !== null && contentRef.current === host;
    const fail = (text: string) => {
      if (cancelled) return;
      setError(text);
      setBusy(false);
      brokenRef.current?.();
    };
    setError(null);
    const ceiling = PARSE_LIMITS_MB.rtf;
    if (exceedsLimit(file.size, ceiling)) {
      fail(limitMessage(RTF_LABEL, ceiling));
      return;
    }
    setBusy(true);
    (async () => {
      const buffer = await file.arrayBuffer();
      if (!alive()) return;
      const elements = await renderRtf(buffer);
      if (!alive() || !host) return;
      // A fragment rather than a spread: a long document yields tens of thousands of elements.
      const fragment = document.createDocumentFragment();
      for (const el of elements) fragment.appendChild(el);
      host.replaceChildren(fragment);
      sanitizeRtfLinks(host);
      setBusy(false);
    })().catch(() => fail(RTF_FAILED));
    return () => {
      cancelled = true;
      host?.replaceChildren();
    };
  }, [file]);

  if (error !== null) {
    return <ViewerFailure message={error} />;
  }
  return (
    <DocZoomStage scale={scale} setScale={setScale} contentKey={file}>
      {busy && <ViewerLoading text={TEXT_PARSING} className="rtf-loading" />}
      <div className="docx-container" data-testid="rtf-preview" ref={contentRef} />
    </DocZoomStage>
  );
}

export default RtfViewer;
