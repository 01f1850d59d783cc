import { useRef, useState, type PointerEvent as ReactPointerEvent, type ReactNode } from 'react';
import { ViewerLoading, ZoomToolbar, usePanZoomController, type ViewerProps } from '../../shell/kit';
import { useViewerLoad } from '../common/useViewerLoad';
import { VIDEO_PLACEHOLDER, videoContentSize, videoUnsupported } from './mediaModel';
import { useReleasingMediaRef } from './releaseMedia';
import './media.css';

// The native control bar's height in CSS pixels at scale 1: presses there belong to the controls, not the stage.
const CONTROL_BAR = 48;

export function VideoViewer({ file, onBroken }: ViewerProps): ReactNode {
  // The load is only the object URL; the element decodes (or refuses) the file itself.
  const state = useViewerLoad(file, async (f, ctx) => ctx.scope.objectUrl(f), { failure: videoUnsupported(file.name), onBroken, tag: '[VideoViewer]' });
  const url = state.status === 'ready' ? state.value : null;
  const [meta, setMeta] = useState<{ url: string; width: number; height: number } | null>(null);
  const [failedUrl, setFailedUrl] = useState<string | null>(null);
  const size = meta && meta.url === url ? meta : VIDEO_PLACEHOLDER;
  const pz = usePanZoomController({
    contentWidth: size.width,
    contentHeight: size.height,
    refitOnContentChange: true,
    min: 0.1,
    max: 64,
    step: 1.25,
  });
  const videoRef = useReleasingMediaRef<HTMLVideoElement>();
  const brokenRef = useRef(onBroken);
  brokenRef.current = onBroken;
  const failed = state.status === 'failed' || (url !== null && failedUrl === url);

  const onPointerDown = (e: ReactPointerEvent<HTMLElement>) => {
    const target = e.target;
    if (target instanceof HTMLVideoElement) {
      const rect = target.getBoundingClientRect();
      if (e.clientY >= rect.bottom - CONTROL_BAR * pz.scale) return;
    }
    pz.onPointerDown(e);
  };

  let inside: ReactNode;
  if (failed) {
    inside = (
      <div className="viewer-error" role="alert">
        {videoUnsupported(file.name)}
      </div>
    );
  } else if (url === null) {
    inside = <ViewerLoading text="加载中…" />;
  } else {
    inside = (
      <div className="canvas-content" data-testid="video-content" ref={pz.contentRef} style={{ transform: pz.transform }}>
        <video
          key={url}
          ref={videoRef}
          data-testid="video-preview"
          src={url}
          controls
          draggable={false}
          width={size.width}
          height={size.height}
          onLoadedMetadata={(e) => {
            const el = e.currentTarget;
            setMeta({ url, ...videoContentSize(el.videoWidth, el.videoHeight) });
          }}
          onError={() => {
            if (failedUrl === url) return;
            setFailedUrl(url);
            brokenRef.current?.();
          }}
        />
      </div>
    );
  }

  return (
    <div className="media-viewer viewer-column" data-testid="video-viewer">
      <ZoomToolbar onFit={pz.fit} />
      <div
        className={pz.dragging ? 'canvas-viewport zoom-dragging' : 'canvas-viewport'}
        data-testid="video-canvas"
        ref={pz.viewportRef}
        onPointerDown={onPointerDown}
        onPointerMove={pz.onPointerMove}
        onPointerUp={pz.onPointerUp}
        onPointerCancel={pz.onPointerCancel}
        onPointerLeave={pz.onPointerLeave}
        onDoubleClick={pz.onDoubleClick}
      >
        {inside}
      </div>
    </div>
  );
}

export default VideoViewer;
