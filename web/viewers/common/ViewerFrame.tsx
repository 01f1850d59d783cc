import type { ReactNode } from 'react';
import { ViewerFailure, ViewerLoading } from '../../shell/controls';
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
  if (state.status === 'loading') return <ViewerLoading text={loading} className={loadingClass} />;
  if (state.status === 'failed') return failed ? failed(state.message) : <ViewerFailure message={state.message} />;
  return children(state.value);
}
