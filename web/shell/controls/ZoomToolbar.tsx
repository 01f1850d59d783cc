import type { ReactNode } from 'react';
import { useBackdropContext, useFullscreenControl } from '../contexts';

export interface ZoomToolbarProps {
  onFit?: () => void;
  fitLabel?: string;
  /** Takes the place of the shell's full-screen control. */
  extra?: ReactNode;
}

// `cond && <X/>` yields false; treat it like absent content.
function isGiven(node: ReactNode): boolean {
  return node !== null && node !== undefined && node !== false && node !== true && node !== '';
}

export function ZoomToolbar({ onFit, fitLabel = '适配屏幕', extra }: ZoomToolbarProps) {
  const backdrop = useBackdropContext();
  const fullscreen = useFullscreenControl();
  const tail = isGiven(extra) ? extra : isGiven(fullscreen) ? fullscreen : null;
  if (!onFit && tail === null && !backdrop) return null;

  return (
    <div className="zoom-toolbar">
      {onFit && (
        <button type="button" className="zoom-fit" aria-label={fitLabel} onClick={onFit}>
          {fitLabel}
        </button>
      )}
      {backdrop && (
        <button
          type="button"
          className="bg-toggle"
          aria-label="切换底色"
          title="切换底色（白/黑）"
          onClick={backdrop.toggle}
        >
          {backdrop.backdrop === 'dark' ? '切到白底' : '切到黑底'}
        </button>
      )}
      {tail}
    </div>
  );
}
