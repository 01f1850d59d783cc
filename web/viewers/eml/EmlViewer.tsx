import { useState, type ReactNode } from 'react';
import { DocZoomStage, PARSE_LIMITS_MB, type ViewerProps } from '../../shell/kit';
import { ViewerFrame } from '../common/ViewerFrame';
import { useViewerLoad } from '../common/useViewerLoad';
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
import { parseMessage } from './parseMessage';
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
  const [scale, setScale] = useState(1);
  const state = useViewerLoad(file, async (f, ctx) => parseMessage(await f.arrayBuffer(), ctx.signal), {
    failure: EML_UNREADABLE,
    onBroken,
    ceiling: { mb: PARSE_LIMITS_MB.eml, what: EML_SUBJECT_PHRASE },
    tag: '[EmlViewer] 解析失败',
  });
  return (
    <ViewerFrame state={state} loading={EML_LOADING}>
      {(record) => <MessageView file={file} record={record} scale={scale} setScale={setScale} />}
    </ViewerFrame>
  );
}

function MessageView({ file, record, scale, setScale }: { file: File; record: MessageRecord; scale: number; setScale: (s: number) => void }): ReactNode {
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
