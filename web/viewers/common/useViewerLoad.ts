import { useEffect, useLayoutEffect, useRef, useState, type DependencyList, type RefObject } from 'react';
import { exceedsLimit, limitMessage } from '../../shell/limits';
import { ResourceScope } from './resourceScope';
import { EmptyDocument, ViewerError, failureText, isAbort, throwIfAborted } from './viewerError';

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
  | { status: 'failed'; message: string; empty?: true };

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
  // Kept with the file it belongs to, so a new file never shows the last one's result or failure.
  const [held, setHeld] = useState<{ file: File; state: LoadState<T> }>({ file, state: { status: 'loading' } });
  const latest = useRef({ load, options });
  latest.current = { load, options };
  const running = useRef<{ controller: AbortController; scope: ResourceScope } | null>(null);

  // On unmount, release while the viewer's elements are still in the page: passive
  // cleanups run after they are detached, and libraries that find their listeners'
  // target through the element (the document it is in) would then miss them and leak.
  useLayoutEffect(
    () => () => {
      running.current?.controller.abort();
      running.current?.scope.dispose();
    },
    [],
  );

  useEffect(() => {
    const { load: run, options: opts } = latest.current;
    const controller = new AbortController();
    const scope = new ResourceScope();
    running.current = { controller, scope };
    const ctx: LoadContext = { signal: controller.signal, scope, check: () => throwIfAborted(controller.signal) };
    const setState = (next: LoadState<T>) => setHeld({ file, state: next });
    const fail = (message: string, empty = false) => {
      if (controller.signal.aborted) return;
      setState(empty ? { status: 'failed', message, empty } : { status: 'failed', message });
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
          // A ViewerError is an expected outcome (a limit, a refusal), not a fault to log.
          if (!(error instanceof ViewerError)) console.error(opts.tag ?? '[viewer]', error);
          fail(failureText(error, latest.current.options.failure), error instanceof EmptyDocument);
        },
      );
    }
    return () => {
      controller.abort();
      scope.dispose();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [file, ...deps]);

  return held.file === file ? held.state : { status: 'loading' };
}

/**
 * For viewers that draw into an element of their own (a library renders into it):
 * the load gets the element as it was when the load began, and the element is
 * emptied when the load is superseded or the viewer unmounts. Keep the element
 * mounted while loading (`HostFrame`).
 */
export function useHostLoad<T, E extends HTMLElement = HTMLDivElement>(
  file: File,
  load: (file: File, host: E, ctx: LoadContext) => Promise<T>,
  options: ViewerLoadOptions,
  deps: DependencyList = [],
): { hostRef: RefObject<E>; state: LoadState<T> } {
  const hostRef = useRef<E>(null);
  const state = useViewerLoad(
    file,
    async (f, ctx) => {
      // Refs are detached before an unmount cleanup runs; keep the element itself.
      const host = hostRef.current;
      if (!host) throw new Error('viewer element missing');
      ctx.scope.add(() => host.replaceChildren());
      return load(f, host, ctx);
    },
    options,
    deps,
  );
  return { hostRef, state };
}
