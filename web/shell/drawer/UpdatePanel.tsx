import { useEffect, useState, type ReactNode } from 'react';
import { checkForUpdate, TEXT_NO_UPDATE_CHANNEL, TEXT_PACKAGE_UPDATES, type UpdateCheckResult } from '../update';

type InstallState =
  | { phase: 'idle' }
  | { phase: 'running'; percent: number }
  | { phase: 'done' }
  | { phase: 'error'; code: string; message: string };

function statusLine(result: UpdateCheckResult | null): string {
  if (!result) return '';
  switch (result.status) {
    case 'update-available':
      return `发现新版本 v${result.update.version}`;
    case 'up-to-date':
      return `已是最新版本（v${result.version}）`;
    case 'error':
      return `检查更新失败：${result.message}`;
    case 'unsupported':
      return '';
    case 'not-self-updating':
      return result.reason === 'package-manager' ? TEXT_PACKAGE_UPDATES : TEXT_NO_UPDATE_CHANNEL;
  }
}

/** Check, status and install; the shared check result is shown without asking again. */
export function UpdatePanel(): ReactNode {
  const [result, setResult] = useState<UpdateCheckResult | null>(null);
  const [checking, setChecking] = useState(true);
  const [install, setInstall] = useState<InstallState>({ phase: 'idle' });

  useEffect(() => {
    let live = true;
    void checkForUpdate().then((r) => {
      if (!live) return;
      setResult(r);
      setChecking(false);
    });
    return () => {
      live = false;
    };
  }, []);

  const recheck = () => {
    setChecking(true);
    setInstall({ phase: 'idle' });
    void checkForUpdate({ force: true }).then((r) => {
      setResult(r);
      setChecking(false);
    });
  };

  const runInstall = async (action: NonNullable<Extract<UpdateCheckResult, { status: 'update-available' }>['update']['install']>) => {
    setInstall({ phase: 'running', percent: 0 });
    try {
      await action();
      setInstall({ phase: 'done' });
    } catch (error) {
      const code = (error as { code?: unknown } | null)?.code;
      setInstall({
        phase: 'error',
        code: typeof code === 'string' ? code : 'unknown',
        message: error instanceof Error ? error.message : String(error),
      });
    }
  };

  const busy = checking || install.phase === 'running';
  const installAction = result?.status === 'update-available' ? result.update.install : undefined;
  // A build that does not update itself has nothing to check again.
  const selfUpdating = result?.status !== 'not-self-updating';
  return (
    <div className="update-panel">
      {selfUpdating && (
        <button type="button" className="update-btn" disabled={busy} onClick={recheck}>
          {busy ? '检查中…' : '检查更新'}
        </button>
      )}
      <p className="update-status" role="status">
        {statusLine(result)}
      </p>
      {installAction && (
        <button type="button" className="update-install" disabled={busy} onClick={() => void runInstall(installAction)}>
          下载并安装更新
        </button>
      )}
      {install.phase === 'running' && (
        <div className="update-progress">
          <progress max={100} value={install.percent} />
          <span>正在下载并安装…</span>
        </div>
      )}
      {install.phase === 'done' && <p className="update-done">已调起系统安装器，请在系统弹窗中确认安装。部分机型可能需额外确认。</p>}
      {install.phase === 'error' && (
        <p className="update-error" role="alert">
          {install.message}
        </p>
      )}
    </div>
  );
}
