import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FontViewer } from './FontViewer';
import { FONT_UNREADABLE } from './fontModel';
import { makeFont } from './fixtures/makeFont';

afterEach(cleanup);

/** The font with every table's directory entry changed by `edit`. */
function lying(edit: (view: DataView, entry: number) => void): Uint8Array {
  const bytes = new Uint8Array(makeFont());
  const view = new DataView(bytes.buffer);
  const tables = view.getUint16(4);
  for (let t = 0; t < tables; t++) edit(view, 12 + 16 * t);
  return bytes;
}

describe('FontViewer failures', () => {
  it('tables whose lengths lie but whose offsets hold: the readable font is shown', async () => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    render(<FontViewer file={new File([lying((v, e) => v.setUint32(e + 12, 0x7fffffff)).slice()], 'lies.otf')} />);
    expect((await screen.findByText('字形数: 7')).className).toBe('font-meta');
  });

  it.each([
    ['tables pointing past the end', lying((v, e) => v.setUint32(e + 8, v.byteLength - 4))],
    ['a font collection', Uint8Array.from([0x74, 0x74, 0x63, 0x66, 0, 1, 0, 0, 0, 0, 0, 0])],
    ['an unknown signature', Uint8Array.from([1, 2, 3, 4, 5, 6, 7, 8])],
  ])('%s: the failure text, once', async (_name, bytes) => {
    const onBroken = vi.fn();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(<FontViewer file={new File([bytes.slice()], 'bad.ttf')} onBroken={onBroken} />);
    expect((await screen.findByRole('alert')).textContent).toBe(FONT_UNREADABLE);
    expect(onBroken).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('button', { name: '适配屏幕' })).toBeNull();
  });

  it('refuses a file over 60 MB before reading it', async () => {
    const file = new File([new Uint8Array(4)], 'huge.ttf');
    Object.defineProperty(file, 'size', { value: 60 * 1024 * 1024 + 1 });
    const read = vi.spyOn(file, 'arrayBuffer');
    const onBroken = vi.fn();
    render(<FontViewer file={file} onBroken={onBroken} />);
    expect((await screen.findByRole('alert')).textContent).toBe('该字体文件超过安全预览上限（60 MB）。请先拆分，或在桌面应用中另存为更小的文件后再试。');
    expect(read).not.toHaveBeenCalled();
    expect(onBroken).toHaveBeenCalledTimes(1);
  });

  it('shows the name and glyph count of a good font', async () => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    render(<FontViewer file={new File([new Uint8Array(makeFont())], 'probe.otf')} />);
    expect((await screen.findByText('字形数: 7')).className).toBe('font-meta');
    expect(document.querySelector('.font-name')?.textContent).toBe('Velarix Probe Regular');
  });
});
