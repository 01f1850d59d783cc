import { useEffect, useState, type ComponentType, type ReactNode } from 'react';
import { VIEWER_CATALOGUE } from '../../shell/catalogue';
import { kindOfContent } from '../../shell/contentKind';
import { viewerForKind, type FileKind } from '../../shell/detect';
import { ViewerErrorBoundary } from '../../shell/ErrorBoundary';
import { ViewerFailure, ViewerLoading } from '../../shell/controls';
import type { ViewerProps } from '../../shell/types';

/** An entry taken out of a container, ready to be shown in its own viewer. */
export interface PreviewEntry {
  /** Last path segment (the whole path when that is empty); the name its viewer sees. */
  name: string;
  /** Full path inside the container. */
  path: string;
  kind: FileKind;
  file: File;
}

export const TEXT_LOADING_VIEWER = '正在加载查看器…';
export const TEXT_VIEWER_LOAD_FAILED = '该文件预览失败（查看器加载失败，请重试或换用其他文件）。';
export const TEXT_NO_ENTRY_PREVIEW = '该格式暂不支持包内预览';

export function entryName(path: string): string {
  const segments = path.split('/');
  return segments[segments.length - 1] || path;
}

/**
 * Wraps extracted bytes as a file of its own, classified by the rule the shell uses
 * for a file: content first (a compound file's streams, a ZIP's package parts), the
 * name after.
 */
export async function prepareEntry(path: string, bytes: Uint8Array<ArrayBuffer>): Promise<PreviewEntry> {
  const name = entryName(path);
  const file = new File([bytes], name);
  const kind = await kindOfContent(file, name);
  return { name, path, kind, file };
}

type ViewerModule = () => Promise<{ default: ComponentType<ViewerProps> }>;

type LoaderState =
  | { status: 'loading' }
  | { status: 'ready'; load: ViewerModule; Viewer: ComponentType<ViewerProps> }
  | { status: 'failed'; load: ViewerModule };

/** Mounts a viewer that lives in its own module, fetched on first use. */
export function ViewerLoader({ load, file }: { load: ViewerModule; file: File }): ReactNode {
  const [state, setState] = useState<LoaderState>({ status: 'loading' });
  useEffect(() => {
    let live = true;
    setState({ status: 'loading' });
    load().then(
      (module) => {
        if (live) setState({ status: 'ready', load, Viewer: module.default });
      },
      (error: unknown) => {
        if (!live) return;
        console.error('[ViewerLoader]', error);
        setState({ status: 'failed', load });
      },
    );
    return () => {
      live = false;
    };
  }, [load]);
  // A state left from an earlier loader is not this loader's answer.
  if (state.status === 'loading' || state.load !== load) return <ViewerLoading text={TEXT_LOADING_VIEWER} />;
  if (state.status === 'failed') return <ViewerFailure message={TEXT_VIEWER_LOAD_FAILED} />;
  const { Viewer } = state;
  return <Viewer file={file} />;
}

/**
 * One entry shown in the viewer its format calls for, from the shell's catalogue,
 * inside its own error boundary. Nested viewers get no `onBroken`: their failure
 * stays inside the preview and the listing around it stays usable. Keyed by path
 * and size, so choosing another entry mounts a fresh viewer.
 */
export function EntryPreview({ entry }: { entry: PreviewEntry }): ReactNode {
  const id = viewerForKind(entry.kind);
  const listed = id ? VIEWER_CATALOGUE[id] : undefined;
  const key = `${entry.path}:${entry.file.size}`;
  if (!listed || (!listed.component && !listed.load)) {
    return (
      <p key={key} className="viewer-hint">
        {TEXT_NO_ENTRY_PREVIEW}
      </p>
    );
  }
  const Direct = listed.component;
  return (
    <div key={key} className="entry-preview" data-entry-kind={entry.kind}>
      <ViewerErrorBoundary>
        {Direct ? <Direct file={entry.file} /> : listed.load ? <ViewerLoader load={listed.load} file={entry.file} /> : null}
      </ViewerErrorBoundary>
    </div>
  );
}
