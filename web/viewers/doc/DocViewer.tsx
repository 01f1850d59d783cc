import { useCallback, useEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { ViewerFailure, DocZoomStage, type ViewerProps } from '../../shell/kit';
import { mountMsdoc } from './mountMsdoc';
import { convertDoc, loadMsdocModule } from './msdocWasm';
import { followInDocumentLink } from '../common/inDocumentLinks';
import './doc.css';

export const DOC_FAILED = '无法解析此 Word 文档（可能已损坏或加密）。';

export function DocViewer({ file, onBroken }: ViewerProps): ReactNode {
  const [scale, setScale] = useState(1);
  const [error, setError] = useState<string | null>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const brokenRef = useRef(onBroken);
  brokenRef.current = onBroken;

  useEffect(() => {
    // Refs are already detached when an unmount cleanup runs; keep the element.
    const host = contentRef.current;
    let cancelled = false;
    // Gives back the attachment links' object URLs of this effect's document.
    let dispose: (() => void) | null = null;
    setError(null);
    (async () => {
      const [module, buffer] = await Promise.all([loadMsdocModule(), file.arrayBuffer()]);
      // Parse and render even when unmounted meanwhile; only the mount is skipped.
      const rendered = convertDoc(module, new Uint8Array(buffer));
      if (cancelled || !host || contentRef.current !== host) return;
      host.replaceChildren();
      dispose = mountMsdoc(host, rendered);
    })().catch((err: unknown) => {
      if (cancelled) return;
      console.error('[DocViewer]', err);
      setError(DOC_FAILED);
      brokenRef.current?.();
    });
    return () => {
      cancelled = true;
      dispose?.();
      host?.replaceChildren();
    };
  }, [file]);

  // In-document targets scroll inside the stage instead of changing the page's address.
  const onClick = useCallback((e: MouseEvent<HTMLDivElement>) => followInDocumentLink(e, contentRef.current), []);

  return (
    <div className="docx-viewer viewer-column">
      {error !== null ? (
        <ViewerFailure message={error} />
      ) : (
        <DocZoomStage scale={scale} setScale={setScale} contentKey={file}>
          <div className="docx-container docx-legacy-page" data-testid="doc-preview" ref={contentRef} onClick={onClick} />
        </DocZoomStage>
      )}
    </div>
  );
}

export default DocViewer;
