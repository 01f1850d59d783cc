import { useCallback, useState, type MouseEvent, type ReactNode } from 'react';
import { ViewerLoading, DocZoomStage, assertZipWithinLimits, currentBackdrop, type ViewerProps } from '../../shell/kit';
import { HostFrame } from '../common/ViewerFrame';
import { useHostLoad } from '../common/useViewerLoad';
import { renderDocx } from './docxRender';
import { followInDocumentLink } from '../common/inDocumentLinks';
import './docx.css';

export const DOCX_LABEL = '该文档';
export const DOCX_FAILED = '无法解析此 Word 文档（可能已损坏或加密）。';
const TEXT_PARSING = '正在解析文件…';

export function DocxViewer({ file, onBroken }: ViewerProps): ReactNode {
  const [scale, setScale] = useState(1);
  // The file whose first blocks are in the page: the loading line goes then, not at the end.
  const [shown, setShown] = useState<File | null>(null);
  const backdrop = currentBackdrop();
  const { hostRef, state } = useHostLoad(
    file,
    async (f, host, ctx) => {
      const buffer = await f.arrayBuffer();
      assertZipWithinLimits(new Uint8Array(buffer), DOCX_LABEL);
      ctx.check();
      await renderDocx(buffer, host, ctx, () => {
        if (!ctx.signal.aborted) setShown(f);
      });
    },
    { failure: DOCX_FAILED, onBroken, tag: '[DocxViewer]' },
  );

  // In-document targets scroll inside the stage instead of changing the page's address.
  const onClick = useCallback((e: MouseEvent<HTMLDivElement>) => followInDocumentLink(e, hostRef.current), [hostRef]);

  return (
    <HostFrame state={state}>
      <DocZoomStage scale={scale} setScale={setScale} contentKey={file}>
        {state.status === 'loading' && shown !== file && <ViewerLoading text={TEXT_PARSING} className="docx-loading" />}
        <div className="docx-container" data-testid="docx-preview" data-backdrop={backdrop} data-document-scope="" ref={hostRef} onClick={onClick} />
      </DocZoomStage>
    </HostFrame>
  );
}

export default DocxViewer;
