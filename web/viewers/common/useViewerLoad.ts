import { useEffect, useRef, useState, type DependencyList } from 'react';
import { exceedsLimit, limitMessage } from '../../shell/limits';
import { ResourceScope } from './resourceScope';
import { failureText, isAbort, throwIfAborted } from './viewerError';

export interface LoadContext {
  /** Aborted when the file changes or the viewer unmounts. */
  signal: AbortSignal;
  /** Released when the file changes or the viewer unmounts. */
  scope: ResourceScope;
  /** Throws an AbortError when this load has been superseded. */
  check(): void;
}

export type LoadState<T> =
  | { status: 'loading' }
  | { status: 'ready'; value: T }
  | { status: 'failed'; message: string };

export interface ViewerLoadOptions {
  /** The viewer's failure text for anything that is not a `ViewerError`. */
  failure: string;
  /** Called once per failed load; absent for nested viewers. */
  onBroken?: () => void;
  /** Size ceiling checked before any byte is read. */
  ceiling?: { mb: number; what: string };
  /** Console tag for diagnostics, e.g. "[FontViewer]". */
  tag?: string;
}

/**
 * One viewer load: the ceiling before reading, the load under an abort signal
 * and a resource scope, one failure report, and everything released when the
 * file changes or the viewer unmounts. A result for a superseded load is dropped.
 */
export function useViewerLoad<T>(
  file: File,
  load: (file: File, ctx: LoadContext) => Promise<T>,
  options: ViewerLoadOptions,
  deps: DependencyList = [],
): LoadState<T> {
  const [state, setState] = useState<LoadState<T>>({ status: 'loading' });
  const latest = useRef({ load, options });
  latest.current = { load, options };

  useEffect(() => {
    const { load: run, options: opts } = latest.current;
    const controller = new AbortController();
    const scope = new ResourceScope();
    const ctx: LoadContext = { signal: controller.signal, scope, check: () => throwIfAborted(controller.signal) };
    const fail = (message: string) => {
      if (controller.signal.aborted) return;
      setState({ status: 'failed', message });
      latest.current.options.onBroken?.();
    };
    setState({ status: 'loading' });
    if (opts.ceiling && exceedsLimit(file.size, opts.ceiling.mb)) {
      fail(limitMessage(opts.ceiling.what, opts.ceiling.mb));
    } else {
      run(file, ctx).then(
        (value) => {
          if (!controller.signal.aborted) setState({ status: 'ready', value });
        },
        (error: unknown) => {
          if (controller.signal.aborted || isAbort(error)) return;
          console.error(opts.tag ?? '[viewer]', error);
          fail(failureText(error, latest.current.options.failure));
        },
      );
    }
    return () => {
      controller.abort();
      scope.dispose();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [file, ...deps]);

  return state;
}
