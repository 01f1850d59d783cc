import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { ViewerNotice } from '../../../shell/controls';
import { CDR_MESSAGES } from './convertCdr';

interface BitmapFillNoticeProps {
  showingPreview?: boolean;
  action?: ReactNode;
}

/** The drawing uses bitmap fills the converter leaves out. */
export function BitmapFillNotice({ showingPreview = false, action }: BitmapFillNoticeProps) {
  return (
    <ViewerNotice tone="warn" testId="cdr-bitmap-notice" action={action}>
      {CDR_MESSAGES.bitmapFill}
      {showingPreview ? CDR_MESSAGES.previewShown : null}
    </ViewerNotice>
  );
}

export interface CdrPreviewSwitch {
  /** Extracts the embedded preview once; its URL is owned by the load. Null when there is none. */
  readPreview: () => Promise<string | null>;
}

interface CdrPictureProps {
  vectorUrl: string;
  preview: CdrPreviewSwitch | null;
  /** Renders the picture stage for a URL with the notice above it. */
  render: (url: string, notice: ReactNode) => ReactNode;
}

/** A single-page drawing with bitmap fills: the vector picture, or the embedded preview on request. */
export function CdrPicture({ vectorUrl, preview, render }: CdrPictureProps) {
  const [previewUrl, setPreviewUrl] = useState<string | null>(null);
  const [showingPreview, setShowingPreview] = useState(false);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const toggle = useCallback(async () => {
    if (showingPreview) {
      setShowingPreview(false);
      return;
    }
    if (previewUrl) {
      setShowingPreview(true);
      return;
    }
    const url = preview ? await preview.readPreview() : null;
    if (!live.current || !url) return;
    setPreviewUrl(url);
    setShowingPreview(true);
  }, [preview, previewUrl, showingPreview]);

  const action = preview ? (
    <button type="button" className="viewer-notice-action" onClick={() => void toggle()}>
      {showingPreview ? CDR_MESSAGES.showVector : CDR_MESSAGES.showPreview}
    </button>
  ) : undefined;
  const notice = <BitmapFillNotice showingPreview={showingPreview} action={action} />;
  return <>{render(showingPreview && previewUrl ? previewUrl : vectorUrl, notice)}</>;
}
