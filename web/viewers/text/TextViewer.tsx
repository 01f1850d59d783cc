import { useEffect, useRef, useState, type ReactNode } from 'react';
import { ViewerFailure, DocZoomStage, ViewerNotice } from '../../shell/controls';
import type { ViewerProps } from '../../shell/types';
import { startHighlight } from './highlightClient';
import { decodeUtf8, isPlain, isTruncated, TEXT_MAX_BYTES, TEXT_PREVIEW_CHARS } from './textModel';
import './text.css';

const TEXT_TOO_LARGE = '文件过大，已超过文本预览上限（128 MB）。';
const TEXT_UNREADABLE = '无法读取此文本文件（可能已损坏或编码不受支持）。';
const TEXT_FULL_UNREADABLE = '无法读取此文本文件（可能已损坏）。';

export function TextViewer({ file, onBroken }: ViewerProps): ReactNode {
  const [scale, setScale] = useState(1);
  const [text, setText] = useState<string | null>(null);
  const [full, setFull] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const load = useRef(0);
  const brokenRef = useRef(onBroken);
  brokenRef.current = onBroken;

  useEffect(() => {
    const mine = ++load.current;
    setFull(false);
    setText(null);
    setError(null);
    if (file.size > TEXT_MAX_BYTES) {
      setError(TEXT_TOO_LARGE);
      brokenRef.current?.();
      return;
    }
    let live = true;
    file
      .arrayBuffer()
      .then((buffer) => {
        if (!live || load.current !== mine) return;
        setText(decodeUtf8(buffer).slice(0, TEXT_PREVIEW_CHARS));
      })
      .catch(() => {
        if (!live || load.current !== mine) return;
        setError(TEXT_UNREADABLE);
        brokenRef.current?.();
      });
    return () => {
      live = false;
    };
  }, [file]);

  const loadFull = () => {
    const mine = load.current;
    if (file.size > TEXT_MAX_BYTES) {
      setError(TEXT_TOO_LARGE);
      return;
    }
    file
      .arrayBuffer()
      .then((buffer) => {
        if (load.current !== mine) return;
        setText(decodeUtf8(buffer));
        setFull(true);
      })
      .catch(() => {
        if (load.current === mine) setError(TEXT_FULL_UNREADABLE);
      });
  };

  // Unmounting bumps the counter so a late full load is dropped.
  useEffect(() => () => void ++load.current, []);

  const plain = isPlain(text, full);
  const truncated = isTruncated(text, full);
  // Markup for the current text; null while it is being made or once it gave up.
  const [markup, setMarkup] = useState<string | null>(null);
  const [gaveUp, setGaveUp] = useState(false);
  useEffect(() => {
    setMarkup(null);
    setGaveUp(false);
    if (text === null || plain) return;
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
  if (text === null) {
    return <div className="viewer-loading">加载中…</div>;
  }
  return (
    <div className="text-viewer" data-testid="text-viewer">
      {(plain || gaveUp) && <ViewerNotice tone="info">超大文件，已关闭代码高亮以提高性能。</ViewerNotice>}
      {truncated && (
        <ViewerNotice
          tone="info"
          testId="text-truncated"
          action={
            <button type="button" className="viewer-notice-action" title="完整加载可能卡顿" onClick={loadFull}>
              加载完整文件
            </button>
          }
        >
          {`文件较大，已加载前 ${TEXT_PREVIEW_CHARS.toLocaleString()} 字符。完整加载可能卡顿。`}
        </ViewerNotice>
      )}
      <DocZoomStage scale={scale} setScale={setScale} contentKey={file}>
        <pre className={plain ? 'code-block code-plain' : 'code-block'}>
          {markup === null ? (
            <code data-testid="text-code">{text}</code>
          ) : (
            <code className="hljs" data-testid="text-code" dangerouslySetInnerHTML={{ __html: markup }} />
          )}
        </pre>
      </DocZoomStage>
    </div>
  );
}
