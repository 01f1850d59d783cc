import { useCallback, useState, type MouseEvent, type ReactNode } from 'react';
import { DocZoomStage, type ViewerProps } from '../../shell/kit';
import { HostFrame } from '../common/ViewerFrame';
import { useHostLoad } from '../common/useViewerLoad';
import { mountMsdocInSlices } from './mountMsdoc';
import { convertDocOffThread } from './docConverter';
import { loadMsdocModule } from './msdocWasm';
import { followInDocumentLink } from '../common/inDocumentLinks';
import './doc.css';

export const DOC_FAILED = '无法解析此 Word 文档（可能已损坏或加密）。';

export function DocViewer({ file, onBroken }: ViewerProps): ReactNode {
  const [scale, setScale] = useState(1);
  const { hostRef, state } = useHostLoad(
    file,
    async (f, host, ctx) => {
      const [module, buffer] = await Promise.all([loadMsdocModule(), f.arrayBuffer()]);
      const rendered = await convertDocOffThread(module, new Uint8Array(buffer), ctx.signal);
      ctx.check();
      host.replaceChildren();
      // In slices: the first screen shows while the rest is still being attached.
      await mountMsdocInSlices(host, rendered, { signal: ctx.signal, scope: ctx.scope });
    },
    { failure: DOC_FAILED, onBroken, tag: '[DocViewer]' },
  );

  // In-document targets scroll inside the stage instead of changing the page's address.
  const onClick = useCallback((e: MouseEvent<HTMLDivElement>) => followInDocumentLink(e, hostRef.current), [hostRef]);

  return (
    <div className="docx-viewer viewer-column">
      <HostFrame state={state}>
        <DocZoomStage scale={scale} setScale={setScale} contentKey={file}>
          <div className="docx-container docx-legacy-page" data-testid="doc-preview" ref={hostRef} onClick={onClick} />
        </DocZoomStage>
      </HostFrame>
    </div>
  );
}

export default DocViewer;
