import { useEffect, useRef, useState, type ReactNode } from 'react';
import { ViewerFailure, ViewerLoading, DocZoomStage, PARSE_LIMITS_MB, exceedsLimit, limitMessage, type ViewerProps } from '../../shell/kit';
import {
  EML_LOADING,
  EML_SUBJECT_PHRASE,
  EML_UNREADABLE,
  NO_BODY,
  attachmentLine,
  chooseBody,
  frameDocument,
  type MessageRecord,
} from './emlModel';
import { parseMessage, type ParseJob } from './parseMessage';
import './eml.css';

function MessageBodyView({ record }: { record: MessageRecord }): ReactNode {
  const body = chooseBody(record);
  if (body.kind === 'html') {
    // Empty sandbox: no scripts, forms, pop-ups, navigation or same-origin access.
    return <iframe className="eml-body" title="邮件正文" data-testid="eml-body" sandbox="" srcDoc={frameDocument(body.html)} />;
  }
  if (body.kind === 'text') return <pre className="eml-text">{body.text}</pre>;
  return <p className="eml-empty">{NO_BODY}</p>;
}

export function EmlViewer({ file, onBroken }: ViewerProps): ReactNode {
  const [record, setRecord] = useState<MessageRecord | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [scale, setScale] = useState(1);
  const brokenRef = useRef(onBroken);
  brokenRef.current = onBroken;

  useEffect(() => {
    let live = true;
    setRecord(null);
    setError(null);
    if (exceedsLimit(file.size, PARSE_LIMITS_MB.eml)) {
      setError(limitMessage(EML_SUBJECT_PHRASE, PARSE_LIMITS_MB.eml));
      brokenRef.current?.();
      return;
    }
    let job: ParseJob | null = null;
    file
      .arrayBuffer()
      .then((bytes) => {
        if (!live) return null;
        job = parseMessage(bytes);
        return job.result;
      })
      .then((next) => {
        if (live && next) setRecord(next);
      })
      .catch((reason: unknown) => {
        if (!live) return;
        console.error('[EmlViewer] 解析失败', reason);
        setError(EML_UNREADABLE);
        brokenRef.current?.();
      });
    return () => {
      live = false;
      job?.cancel();
    };
  }, [file]);

  if (error !== null) {
    return <ViewerFailure message={error} />;
  }
  if (record === null) {
    return (
      <ViewerLoading text={EML_LOADING} testId="viewer-loading" />
    );
  }
  return (
    <DocZoomStage scale={scale} setScale={setScale} contentKey={file}>
      <div className="eml-viewer" data-testid="eml-preview">
        <dl className="eml-headers">
          <dt>发件人</dt>
          <dd>{record.from}</dd>
          <dt>收件人</dt>
          <dd>{record.to}</dd>
          <dt>主题</dt>
          <dd>{record.subject}</dd>
          <dt>时间</dt>
          <dd>{record.date}</dd>
        </dl>
        <MessageBodyView record={record} />
        {record.attachments.length > 0 && (
          <ul className="eml-attachments">
            {record.attachments.map((row, i) => (
              <li key={i}>{attachmentLine(row)}</li>
            ))}
          </ul>
        )}
      </div>
    </DocZoomStage>
  );
}

export default EmlViewer;
