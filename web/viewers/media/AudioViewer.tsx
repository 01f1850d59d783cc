import { useRef, useState, type ReactNode } from 'react';
import { ViewerFailure, ViewerLoading, ViewerNotice, ZoomToolbar, type ViewerProps } from '../../shell/kit';
import { useViewerLoad, type LoadContext } from '../common/useViewerLoad';
import { isAdtsStream, remuxAdtsToM4a } from './adts';
import { useReleasingMediaRef } from './releaseMedia';
import './media.css';

export const REMUX_NOTICE = '该文件为裸 ADTS AAC 流（无 MP4 容器），已在本机转封装后交给播放器。';
export const REMUX_FAILED = '无法解析该音频文件（ADTS 转封装失败，数据可能不完整）。';
export const AUDIO_UNDECODABLE = '浏览器无法解码该音频（编码不受支持，或裸 ADTS 流数据不完整）。';

interface AudioSource {
  url: string;
  remuxed: boolean;
}

async function loadAudio(file: File, ctx: LoadContext): Promise<AudioSource> {
  // The header test needs 7 bytes; only a bare ADTS stream is read whole.
  const head = new Uint8Array(await file.slice(0, 7).arrayBuffer());
  ctx.check();
  if (!isAdtsStream(head)) return { url: ctx.scope.objectUrl(file), remuxed: false };
  const data = new Uint8Array(await file.arrayBuffer());
  ctx.check();
  const { bytes } = remuxAdtsToM4a(data);
  return { url: ctx.scope.objectUrl(new Blob([bytes], { type: 'audio/mp4' })), remuxed: true };
}

export function AudioViewer({ file, onBroken }: ViewerProps): ReactNode {
  const state = useViewerLoad(file, loadAudio, { failure: REMUX_FAILED, onBroken, tag: '[AudioViewer]' });
  // The source the audio element could not play, if any.
  const [undecodable, setUndecodable] = useState<AudioSource | null>(null);
  const audioRef = useReleasingMediaRef<HTMLAudioElement>();
  const brokenRef = useRef(onBroken);
  brokenRef.current = onBroken;
  const source = state.status === 'ready' ? state.value : null;

  if (state.status === 'loading') return <ViewerLoading text="加载中…" />;
  const failure = state.status === 'failed' ? state.message : source !== null && undecodable === source ? AUDIO_UNDECODABLE : null;
  return (
    <div className="media-viewer viewer-column" data-testid="audio-viewer">
      {source?.remuxed && failure === null && (
        <ViewerNotice tone="info" testId="audio-remux-notice">
          {REMUX_NOTICE}
        </ViewerNotice>
      )}
      <ZoomToolbar />
      {failure !== null ? (
        <ViewerFailure message={failure} />
      ) : (
        source && (
          <audio
            key={source.url}
            ref={audioRef}
            className="media-audio"
            data-testid="audio-preview"
            controls
            src={source.url}
            onError={() => {
              if (undecodable === source) return;
              setUndecodable(source);
              brokenRef.current?.();
            }}
          />
        )
      )}
    </div>
  );
}

export default AudioViewer;
