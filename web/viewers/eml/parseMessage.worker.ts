import type { ParseReply } from './parseMessage';
import { recordFromBytes } from './recordFromBytes';

const scope = self as unknown as {
  onmessage: ((e: MessageEvent<ArrayBuffer>) => void) | null;
  postMessage(reply: ParseReply): void;
};

scope.onmessage = (e) => {
  recordFromBytes(e.data).then(
    (record) => scope.postMessage({ ok: true, record }),
    (reason: unknown) => {
      console.error('[EmlViewer] 解析失败', reason);
      scope.postMessage({ ok: false });
    },
  );
};
