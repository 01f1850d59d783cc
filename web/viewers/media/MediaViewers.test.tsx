import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AUDIO_UNDECODABLE, AudioViewer, REMUX_FAILED, REMUX_NOTICE } from './AudioViewer';
import { VideoViewer } from './VideoViewer';
import { formatLabel } from './mediaModel';
import { adtsFrame, adtsStream } from './fixtures/makeAdts';

let created: string[] = [];
let revoked: string[] = [];

beforeEach(() => {
  created = [];
  revoked = [];
  let n = 0;
  URL.createObjectURL = vi.fn(() => {
    const url = `blob:test/${++n}`;
    created.push(url);
    return url;
  });
  URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url));
  // jsdom has no media playback; pausing and loading must still be callable.
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => undefined);
  vi.spyOn(HTMLMediaElement.prototype, 'load').mockImplementation(() => undefined);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const file = (bytes: Uint8Array, name: string) => new File([bytes.slice()], name);

describe('AudioViewer', () => {
  it('plays a bare ADTS stream from an in-memory M4A, with the notice; the URL goes with the viewer', async () => {
    const onBroken = vi.fn();
    const { unmount } = render(<AudioViewer file={file(adtsStream([adtsFrame({ payload: 20 }), adtsFrame({ payload: 30 })]), 'a.aac')} onBroken={onBroken} />);
    const audio = await screen.findByTestId('audio-preview');
    expect(audio.getAttribute('src')).toBe(created[0]);
    expect(screen.getByTestId('audio-remux-notice').textContent).toBe(REMUX_NOTICE);
    unmount();
    expect(revoked).toEqual(created);
    // Playback stops with the viewer, not when the page gets round to it.
    expect(HTMLMediaElement.prototype.pause).toHaveBeenCalled();
    expect(onBroken).not.toHaveBeenCalled();
  });

  it('hands any other file to the player as it is, without notice', async () => {
    const mp3 = file(Uint8Array.from([0x49, 0x44, 0x33, 4, 0, 0, 0, 0, 0, 0]), 'song.mp3');
    render(<AudioViewer file={mp3} />);
    await screen.findByTestId('audio-preview');
    expect(screen.queryByTestId('audio-remux-notice')).toBeNull();
    expect(vi.mocked(URL.createObjectURL).mock.calls[0][0]).toBe(mp3);
  });

  it('reports a failed remux once', async () => {
    const onBroken = vi.fn();
    const junk = new Uint8Array(500).fill(0x11);
    junk.set([0xff, 0xf1, 0x50, 0x80, 0xff, 0xff, 0xfc]);
    render(<AudioViewer file={file(junk, 'junk.aac')} onBroken={onBroken} />);
    expect((await screen.findByRole('alert')).textContent).toBe(REMUX_FAILED);
    expect(onBroken).toHaveBeenCalledTimes(1);
  });

  it('reports a source the element cannot decode once, and the next file plays', async () => {
    const onBroken = vi.fn();
    const { rerender } = render(<AudioViewer file={file(new Uint8Array(16), 'x.wav')} onBroken={onBroken} />);
    const audio = await screen.findByTestId('audio-preview');
    fireEvent.error(audio);
    expect((await screen.findByRole('alert')).textContent).toBe(AUDIO_UNDECODABLE);
    expect(onBroken).toHaveBeenCalledTimes(1);
    rerender(<AudioViewer file={file(new Uint8Array(16), 'y.wav')} onBroken={onBroken} />);
    await screen.findByTestId('audio-preview');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(revoked).toContain(created[0]);
  });
});

describe('VideoViewer', () => {
  it('takes the intrinsic size once metadata arrives; an error names the format', async () => {
    const onBroken = vi.fn();
    render(<VideoViewer file={file(new Uint8Array(8), 'clip.mkv')} onBroken={onBroken} />);
    const video = await screen.findByTestId('video-preview');
    expect([video.getAttribute('width'), video.getAttribute('height')]).toEqual(['640', '360']);
    Object.defineProperty(video, 'videoWidth', { value: 1080 });
    Object.defineProperty(video, 'videoHeight', { value: 1920 });
    fireEvent.loadedMetadata(video);
    await waitFor(() => expect(video.getAttribute('height')).toBe('1920'));
    expect(video.getAttribute('width')).toBe('1080');
    act(() => {
      fireEvent.error(video);
    });
    expect((await screen.findByRole('alert')).textContent).toBe('该视频格式（MKV）浏览器不支持播放。');
    expect(onBroken).toHaveBeenCalledTimes(1);
    expect(screen.getByTestId('video-canvas')).toBeTruthy();
  });

  it.each([
    ['movie.avi', 'AVI'],
    ['a.b.Mp4', 'MP4'],
    ['noextension', 'NOEXTENSION'],
    ['trailingdot.', '未知格式'],
  ])('format label of %s is %s', (name, label) => {
    expect(formatLabel(name)).toBe(label);
  });
});
