import { useEffect, useRef, useState, type ReactNode } from 'react';
import { DocZoomStage, ViewerFailure, ViewerNotice } from '../../shell/controls';
import type { ViewerProps } from '../../shell/types';
import { ViewerFrame } from '../common/ViewerFrame';
import { useViewerLoad, type LoadContext } from '../common/useViewerLoad';
import { isAbort, ViewerError } from '../common/viewerError';
import { loadDetector } from '../common/detector';
import { decodeInChunks, decodeText, type EncodingName, type EncodingSource } from '../common/encoding';
import { EncodingPicker } from '../common/EncodingPicker';
import { startHighlight } from '../common/highlightClient';
import { TextCode } from './TextCode';
import { isPlain, isTruncated, TEXT_MAX_BYTES, TEXT_PREVIEW_CHARS } from './textModel';
import './text.css';

const TEXT_TOO_LARGE = '文件过大，已超过文本预览上限（128 MB）。';
const TEXT_UNREADABLE = '无法读取此文本文件（可能已损坏或编码不受支持）。';
const TEXT_FULL_UNREADABLE = '无法读取此文本文件（可能已损坏）。';

/** The first characters of the file, and the encoding they were read in. */
interface OpenedText {
  text: string;
  encoding: EncodingName;
  source: EncodingSource;
}

async function readText(file: File, ctx: LoadContext, chosen: EncodingName | null): Promise<OpenedText> {
  // The ceiling applies to bytes, whatever the encoding.
  if (file.size > TEXT_MAX_BYTES) throw new ViewerError(TEXT_TOO_LARGE);
  const bytes = new Uint8Array(await file.arrayBuffer());
  ctx.check();
  // Only the bytes behind the first characters are decoded before the text shows.
  const decoded = await decodeText(bytes, chosen, loadDetector, TEXT_PREVIEW_CHARS);
  return { ...decoded, text: decoded.text.slice(0, TEXT_PREVIEW_CHARS) };
}

export function TextViewer({ file, onBroken }: ViewerProps): ReactNode {
  // The person's encoding holds for the file it was picked for only.
  const [picked, setPicked] = useState<{ file: File; encoding: EncodingName } | null>(null);
  const chosen = picked?.file === file ? picked.encoding : null;
  const state = useViewerLoad(file, (f, ctx) => readText(f, ctx, chosen), { failure: TEXT_UNREADABLE, onBroken, tag: '[TextViewer]' }, [chosen]);

  return (
    <ViewerFrame state={state} loading="加载中…">
      {(opened) => (
        <TextView
          file={file}
          opened={opened}
          onEncoding={(encoding) => setPicked({ file, encoding })}
        />
      )}
    </ViewerFrame>
  );
}

interface TextViewProps {
  file: File;
  opened: OpenedText;
  onEncoding(encoding: EncodingName): void;
}

/** One decoded text: the preview, the full load on request, highlighting. */
function TextView({ file, opened, onEncoding }: TextViewProps): ReactNode {
  const [scale, setScale] = useState(1);
  // The full text belongs to the opening it was loaded for; a later opening drops it.
  const [full, setFull] = useState<{ of: OpenedText; text: string } | null>(null);
  const [fullError, setFullError] = useState<{ of: OpenedText; message: string } | null>(null);
  const fullText = full?.of === opened ? full.text : null;
  const error = fullError?.of === opened ? fullError.message : null;
  const text = fullText ?? opened.text;

  // Share of the full load decoded so far, while it runs.
  const [progress, setProgress] = useState<number | null>(null);
  const fullLoad = useRef<AbortController | null>(null);
  useEffect(() => () => fullLoad.current?.abort(), []);

  const loadFull = () => {
    const of = opened;
    if (file.size > TEXT_MAX_BYTES) {
      setFullError({ of, message: TEXT_TOO_LARGE });
      return;
    }
    if (fullLoad.current) return;
    const controller = new AbortController();
    fullLoad.current = controller;
    setProgress(0);
    file
      .arrayBuffer()
      .then((buffer) => decodeInChunks(new Uint8Array(buffer), of.encoding, controller.signal, setProgress))
      .then(
        (whole) => setFull({ of, text: whole }),
        (error: unknown) => {
          if (!isAbort(error)) setFullError({ of, message: TEXT_FULL_UNREADABLE });
        },
      )
      .finally(() => {
        if (fullLoad.current === controller) fullLoad.current = null;
        setProgress(null);
      });
  };

  const plain = isPlain(text, fullText !== null);
  const truncated = isTruncated(text, fullText !== null);
  // Markup for the current text; null while it is being made or once it gave up.
  const [markup, setMarkup] = useState<string | null>(null);
  const [gaveUp, setGaveUp] = useState(false);
  useEffect(() => {
    setMarkup(null);
    setGaveUp(false);
    if (plain) return;
    const job = startHighlight(text);
    let live = true;
    job.result.then((html) => {
      if (!live) return;
      if (html === null) setGaveUp(true);
      else setMarkup(html);
    });
    return () => {
      live = false;
      job.cancel();
    };
  }, [text, plain]);

  if (error) {
    return <ViewerFailure message={error} />;
  }
  return (
    <div className="text-viewer" data-testid="text-viewer">
      <div className="text-meta" data-testid="text-meta">
        <EncodingPicker encoding={opened.encoding} source={opened.source} onEncoding={onEncoding} testIdPrefix="text" />
      </div>
      {(plain || gaveUp) && <ViewerNotice tone="info">超大文件，已关闭代码高亮以提高性能。</ViewerNotice>}
      {truncated && (
        <ViewerNotice
          tone="info"
          testId="text-truncated"
          action={
            <button type="button" className="viewer-notice-action" title="完整加载可能卡顿" onClick={loadFull} disabled={progress !== null}>
              {progress === null ? '加载完整文件' : `加载中… ${Math.floor(progress * 100)}%`}
            </button>
          }
        >
          {`文件较大，已加载前 ${TEXT_PREVIEW_CHARS.toLocaleString()} 字符。完整加载可能卡顿。`}
        </ViewerNotice>
      )}
      <DocZoomStage scale={scale} setScale={setScale} contentKey={file}>
        <pre className={plain ? 'code-block code-plain' : 'code-block'}>
          <TextCode text={text} markup={markup} />
        </pre>
      </DocZoomStage>
    </div>
  );
}
