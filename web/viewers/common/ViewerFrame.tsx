import type { ReactNode } from 'react';
import { ViewerFailure, ViewerLoading } from '../../shell/controls';
import type { LoadState } from './useViewerLoad';

export interface ViewerFrameProps<T> {
  state: LoadState<T>;
  /** The loading line's text. */
  loading: string;
  loadingClass?: string;
  children: (value: T) => ReactNode;
}

/** The loading line while a load runs, the failure sentence when it failed, else the viewer. */
export function ViewerFrame<T>({ state, loading, loadingClass, children }: ViewerFrameProps<T>): ReactNode {
  if (state.status === 'loading') return <ViewerLoading text={loading} className={loadingClass} />;
  if (state.status === 'failed') return <ViewerFailure message={state.message} />;
  return children(state.value);
}
