import { useState, type ReactNode } from 'react';
import { ViewerLoading, DocZoomStage, PARSE_LIMITS_MB, type ViewerProps } from '../../shell/kit';
import { HostFrame } from '../common/ViewerFrame';
import { useHostLoad } from '../common/useViewerLoad';
import { renderRtf } from './renderRtf';
import { RTF_LINKS, fenceLinks } from '../common/documentFence';
import { EmptyDocument } from '../common/viewerError';
import './rtf.css';

/**
 * Links produced from the document: anchors whose target has a scheme other
 * than http, https or mailto lose their href (the text stays); all others open
 * in a new browsing context without opener or referrer.
 */
export function sanitizeRtfLinks(root: Element): void {
  fenceLinks(root, RTF_LINKS);
}

export const RTF_LABEL = '该 RTF 文档';
export const RTF_FAILED = '无法解析此 RTF 文档（可能已损坏）。';
export const RTF_EMPTY = '此 RTF 文档没有可显示的内容';

/** Text that is more than white space, or a picture, a drawing or a table. */
export function hasVisibleContent(root: Element): boolean {
  return (root.textContent ?? '').trim() !== '' || root.querySelector('img, svg, canvas, table, hr') !== null;
}
const TEXT_PARSING = '正在解析文件…';

export function RtfViewer({ file, onBroken }: ViewerProps): ReactNode {
  const [scale, setScale] = useState(1);
  const { hostRef, state } = useHostLoad(
    file,
    async (f, host, ctx) => {
      const buffer = await f.arrayBuffer();
      ctx.check();
      const elements = await renderRtf(buffer);
      ctx.check();
      // A fragment rather than a spread: a long document yields tens of thousands of elements.
      const fragment = document.createDocumentFragment();
      for (const el of elements) fragment.appendChild(el);
      host.replaceChildren(fragment);
      sanitizeRtfLinks(host);
      // A valid document without content ("{\\rtf1}") says so rather than leaving the stage blank.
      if (!hasVisibleContent(host)) throw new EmptyDocument(RTF_EMPTY);
    },
    { failure: RTF_FAILED, onBroken, ceiling: { mb: PARSE_LIMITS_MB.rtf, what: RTF_LABEL }, tag: '[RtfViewer]' },
  );

  return (
    <HostFrame state={state}>
      <DocZoomStage scale={scale} setScale={setScale} contentKey={file}>
        {state.status === 'loading' && <ViewerLoading text={TEXT_PARSING} className="rtf-loading" />}
        <div className="docx-container" data-testid="rtf-preview" ref={hostRef} />
      </DocZoomStage>
    </HostFrame>
  );
}

export default RtfViewer;
