import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { ModelViewer } from '../model/ModelViewer';
import { CAD_FAILED, CadViewer } from './CadViewer';

const MB = 1024 * 1024;

/** A file that claims `size` bytes and records every way of reading it. */
function sizedFile(name: string, size: number, content: string) {
  const file = new File([content], name);
  Object.defineProperty(file, 'size', { value: size });
  const reads = [vi.spyOn(file, 'arrayBuffer'), vi.spyOn(file, 'slice'), vi.spyOn(URL, 'createObjectURL')];
  return { file, read: () => reads.reduce((n, spy) => n + spy.mock.calls.length, 0) };
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('size ceilings: refused before a byte is read, reported once', () => {
  test.each([
    ['drawing', 'big.dxf', 60 * MB + 1, '该图纸超过安全预览上限（60 MB）。请先拆分，或在桌面应用中另存为更小的文件后再试。', CadViewer],
    ['model', 'big.glb', 300 * MB + 1, '该 3D 模型超过安全预览上限（300 MB）。请先拆分，或在桌面应用中另存为更小的文件后再试。', ModelViewer],
  ])('%s one byte over the ceiling', async (_label, name, size, message, Viewer) => {
    const { file, read } = sizedFile(name, size, '0\nSECTION\n');
    const onBroken = vi.fn();
    render(<Viewer file={file} onBroken={onBroken} />);
    expect((await screen.findByRole('alert')).textContent).toBe(message);
    expect(read()).toBe(0);
    expect(onBroken).toHaveBeenCalledTimes(1);
  });
});

describe('CadViewer', () => {
  test('without WebGL a drawing ends in the failure text, once', async () => {
    // jsdom has no WebGL: the renderer cannot be made.
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(console, 'log').mockImplementation(() => undefined);
    const file = new File(['0\nSECTION\n2\nENTITIES\n0\nLINE\n8\n0\n10\n0\n20\n0\n11\n1\n21\n1\n0\nENDSEC\n0\nEOF\n'], 'a.dxf');
    const onBroken = vi.fn();
    render(<CadViewer file={file} onBroken={onBroken} />);
    expect(screen.getByText('正在渲染图纸…')).toBeTruthy();
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe(CAD_FAILED));
    expect(onBroken).toHaveBeenCalledTimes(1);
    expect(document.querySelector('.cad-viewer')).toBeNull();
  });
});
