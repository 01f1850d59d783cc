import type { ReactNode } from 'react';
import { ViewerEmpty, ViewerFailure, ViewerLoading } from '../../shell/controls';
import type { LoadState } from './useViewerLoad';

export interface ViewerFrameProps<T> {
  state: LoadState<T>;
  /** The loading line's text. */
  loading: string;
  loadingClass?: string;
  /** Shows a failure inside the viewer's own frame instead of the bare sentence. */
  failed?: (message: string) => ReactNode;
  children: (value: T) => ReactNode;
}

/** The loading line while a load runs, the failure sentence when it failed, else the viewer. */
export function ViewerFrame<T>({ state, loading, loadingClass, failed, children }: ViewerFrameProps<T>): ReactNode {
  if (state.status === 'loading') return <ViewerLoading text={loading} className={loadingClass} testId="viewer-loading" />;
  if (state.status === 'failed' && state.empty) return <LoadFailed {...state} />;
  if (state.status === 'failed') return failed ? failed(state.message) : <ViewerFailure message={state.message} />;
  return children(state.value);
}

export interface HostFrameProps {
  state: LoadState<unknown>;
  children: ReactNode;
}

/**
 * For viewers drawing into an element of their own: the failure sentence when
 * the load failed, else the children (which hold that element) in every state,
 * so the element exists when the load starts.
 */
export function HostFrame({ state, children }: HostFrameProps): ReactNode {
  if (state.status === 'failed') return <LoadFailed {...state} />;
  return children;
}

/** A failed load as its viewer shows it: the empty state for a document with nothing in it, else the failure sentence. */
export function LoadFailed({ message, empty }: { message: string; empty?: true }): ReactNode {
  return empty ? <ViewerEmpty message={message} /> : <ViewerFailure message={message} />;
}
