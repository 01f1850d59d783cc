import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { EmlViewer } from './EmlViewer';
import { settle as settleFor } from '../../src/testing/viewerTesting';

afterEach(cleanup);

const settle = () => settleFor(20);

function emlFile(text: string, size?: number, read = vi.fn(() => Promise.resolve(new TextEncoder().encode(text).buffer))) {
  const file = new File([text], 'm.eml');
  Object.defineProperty(file, 'arrayBuffer', { value: read });
  if (size !== undefined) Object.defineProperty(file, 'size', { value: size });
  return { file, read };
}

describe('EmlViewer', () => {
  it('refuses a file over 60 MB before reading it', async () => {
    const { file, read } = emlFile('', 60 * 1024 * 1024 + 1);
    const onBroken = vi.fn();
    render(<EmlViewer file={file} onBroken={onBroken} />);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe(
      '该邮件文件超过安全预览上限（60 MB）。请先拆分，或在桌面应用中另存为更小的文件后再试。',
    );
    expect(read).not.toHaveBeenCalled();
    expect(onBroken).toHaveBeenCalledTimes(1);
  });

  it('accepts exactly 60 MB and shows a read failure as the parse message', async () => {
    const { file } = emlFile('', 60 * 1024 * 1024, vi.fn(() => Promise.reject(new Error('gone'))));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const onBroken = vi.fn();
    render(<EmlViewer file={file} onBroken={onBroken} />);
    expect(screen.getByText('正在解析邮件…').className).toBe('viewer-loading');
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('无法解析此邮件文件（可能已损坏）。');
    expect(onBroken).toHaveBeenCalledTimes(1);
  });

  it('shows the HTML body in a frame with an empty sandbox inside the zoom stage', async () => {
    const { file } = emlFile('Subject: s\r\nContent-Type: text/html\r\n\r\n<p>hi</p>');
    render(<EmlViewer file={file} />);
    const frame = await screen.findByTestId('eml-body', undefined, { timeout: 5000 });
    expect(frame.tagName).toBe('IFRAME');
    expect(frame.getAttribute('sandbox')).toBe('');
    expect(frame.getAttribute('srcdoc')).toMatch(/^<meta http-equiv="Content-Security-Policy" [^>]+><p>hi<\/p>/);
    expect(screen.getByTestId('eml-preview').closest('.doc-scroll-content')).not.toBeNull();
  });
});
