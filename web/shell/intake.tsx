import { useRef, type ChangeEvent, type DragEvent, type KeyboardEvent, type ReactNode } from 'react';
import type { Platform } from '../src/host';

function firstDropped(event: DragEvent): File | undefined {
  event.preventDefault();
  return event.dataTransfer?.files?.[0];
}

const allowDrop = (event: DragEvent) => event.preventDefault();

/** The file chosen in a file input, which is cleared so that the same file can be chosen again. */
export function takePickedFile(event: ChangeEvent<HTMLInputElement>): File | undefined {
  const file = event.currentTarget.files?.[0];
  event.currentTarget.value = '';
  return file;
}

interface LandingZoneProps {
  platform: Platform;
  busy: boolean;
  error: string | null;
  onDesktopOpen: () => void;
  onFile: (file: File) => void;
}

export function LandingZone({ platform, busy, error, onDesktopOpen, onFile }: LandingZoneProps): ReactNode {
  const inputRef = useRef<HTMLInputElement>(null);
  const activate = () => {
    if (platform === 'desktop') onDesktopOpen();
    else inputRef.current?.click();
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      activate();
    } else if (event.key === ' ') {
      event.preventDefault();
    }
  };
  const onKeyUp = (event: KeyboardEvent) => {
    if (event.key === ' ') activate();
  };
  const mainLine =
    platform === 'desktop' ? '点击选择本地文件' : platform === 'mobile' ? '点击选择文件' : '拖入文件，或点击选择';
  return (
    <div className="drop-zone-wrap">
      <div
        className="drop-zone"
        role="button"
        tabIndex={0}
        aria-label={platform === 'mobile' ? '选择文件' : '选择或拖入文件'}
        aria-busy={busy || undefined}
        data-testid="drop-zone"
        onClick={activate}
        onKeyDown={onKeyDown}
        onKeyUp={onKeyUp}
        onDragOver={allowDrop}
        onDrop={(event) => {
          const file = firstDropped(event);
          if (file) onFile(file);
        }}
      >
        <div className="drop-zone-main">{mainLine}</div>
        <div className="drop-zone-sub">文件只在本机解析，不会上传到任何服务器</div>
        <input
          ref={inputRef}
          type="file"
          hidden
          data-testid="zone-file-input"
          onChange={(event) => {
            const file = takePickedFile(event);
            if (file) onFile(file);
          }}
        />
      </div>
      {platform === 'mobile' && <p className="drop-zone-note">手机端暂不支持拖入文件</p>}
      {busy && <p className="drop-zone-note">正在打开文件…</p>}
      {error && (
        <p className="drop-zone-error" role="alert">
          {error}
        </p>
      )}
    </div>
  );
}

interface FileStripProps {
  platform: Platform;
  fileName: string | null;
  onPick: () => void;
  onFile: (file: File) => void;
}

export function FileStrip({ platform, fileName, onPick, onFile }: FileStripProps): ReactNode {
  const mobile = platform === 'mobile';
  const hint = fileName
    ? mobile
      ? '点击选择新文件，直接切换'
      : '点击或拖入新文件，直接切换'
    : mobile
      ? '点击选择，直接切换'
      : '可拖入或点击，直接切换';
  return (
    <div
      className="file-strip"
      role="button"
      tabIndex={0}
      aria-label="快捷换文件"
      data-testid="file-strip"
      onClick={onPick}
      onKeyDown={(event) => {
        if (event.key === 'Enter') {
          event.preventDefault();
          onPick();
        }
      }}
      onKeyUp={(event) => {
        if (event.key === ' ') onPick();
      }}
      onDragOver={allowDrop}
      onDrop={(event) => {
        const file = firstDropped(event);
        if (file) onFile(file);
      }}
    >
      <div className="file-strip-name" title={fileName ?? undefined}>
        {fileName ?? '打开新文件'}
      </div>
      <div className="file-strip-hint">{hint}</div>
    </div>
  );
}
