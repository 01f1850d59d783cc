import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { DocZoomStage, PARSE_LIMITS_MB, TextViewer, type ViewerProps } from '../../shell/kit';
import { loadDetector } from '../common/detector';
import { decodeText } from '../common/encoding';
import { followInDocumentLink } from '../common/inDocumentLinks';
import { ViewerFrame } from '../common/ViewerFrame';
import { useViewerLoad, type LoadContext } from '../common/useViewerLoad';
import { highlightLater, renderMarkdown } from './markdownRender';
import './markdown.css';

export const MARKDOWN_FAILED = '无法显示此 Markdown 文件（可能已损坏或编码不受支持）。';

async function render(file: File, ctx: LoadContext): Promise<DocumentFragment> {
  const bytes = new Uint8Array(await file.arrayBuffer());
  ctx.check();
  // Read in the encoding the text viewer would pick.
  const { text } = await decodeText(bytes, null, loadDetector);
  ctx.check();
  return renderMarkdown(text);
}

export default function MarkdownViewer({ file, onBroken }: ViewerProps): ReactNode {
  const [source, setSource] = useState<File | null>(null);
  const showSource = source === file;
  const state = useViewerLoad(file, render, {
    failure: MARKDOWN_FAILED,
    onBroken,
    ceiling: { mb: PARSE_LIMITS_MB.markdown, what: '该 Markdown 文件' },
    tag: '[MarkdownViewer]',
  });
  const toggle = (
    <div className="markdown-toolbar">
      <button
        type="button"
        className="view-switch"
        data-testid="markdown-toggle"
        aria-pressed={showSource}
        onClick={() => setSource(showSource ? null : file)}
      >
        {showSource ? '渲染视图' : '源码视图'}
      </button>
    </div>
  );
  return (
    <div className="markdown-viewer viewer-column" data-testid="markdown-preview">
      {toggle}
      {showSource ? (
        <TextViewer file={file} />
      ) : (
        <ViewerFrame state={state} loading="正在渲染 Markdown…">
          {(fragment) => <MarkdownBody file={file} fragment={fragment} />}
        </ViewerFrame>
      )}
    </div>
  );
}

function MarkdownBody({ file, fragment }: { file: File; fragment: DocumentFragment }): ReactNode {
  const [zoom, setZoom] = useState(1);
  const host = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    const el = host.current;
    if (!el) return;
    // The rendered nodes themselves go in, and back into the fragment when this view leaves
    // (for the source view), so coming back shows them again without a copy of a long document.
    el.replaceChildren(fragment);
    // Code is coloured after the document is on screen.
    const stop = highlightLater(el);
    return () => {
      stop();
      fragment.append(...Array.from(el.childNodes));
    };
  }, [fragment]);
  return (
    <DocZoomStage scale={zoom} setScale={setZoom} contentKey={file}>
      <article className="markdown-body" ref={host} onClick={(e) => followInDocumentLink(e, host.current)} />
    </DocZoomStage>
  );
}
