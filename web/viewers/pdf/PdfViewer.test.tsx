import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  PDF_BROKEN_HINT,
  PDF_BROKEN_TITLE,
  PDF_LOADING,
  PDF_PASSWORD_PROMPT,
  PDF_PASSWORD_WRONG,
  PdfDocumentView,
} from './PdfViewer';
import { INCORRECT_PASSWORD, NEED_PASSWORD, PDF_EMPTY, type PasswordCallback, type PdfLibrary } from './pdfSession';
import { expectEmptyOnce } from '../../src/testing/viewerTesting';

afterEach(cleanup);

const file = () => Object.assign(new File(['%PDF'], 'a.pdf'), { arrayBuffer: () => Promise.resolve(new ArrayBuffer(4)) });

function library(open: () => Promise<{ numPages: number; destroy(): Promise<void> }>): PdfLibrary {
  return {
    openDocument: () => ({ promise: open(), destroy: () => Promise.resolve() }),
    createPinchWatcher: () => ({ destroy() {} }),
    loadPageViewer: () => new Promise(() => {}),
  };
}

describe('PdfDocumentView', () => {
  it('shows the loading line over the stage, then the failure panel and calls onBroken once', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    let fail!: (e: Error) => void;
    const onBroken = vi.fn();
    // Strict mode mounts twice: the first session must stay silent.
    const { container } = render(
      <StrictMode>
        <PdfDocumentView file={file()} onBroken={onBroken} library={library(() => new Promise((_, no) => (fail = no)))} />
      </StrictMode>,
    );
    expect(container.querySelector('.pdf-stage p.viewer-loading')?.textContent).toBe(PDF_LOADING);
    expect(container.querySelector('.pdf-scroll-container > .pdfViewer.pdfViewerContainer')).not.toBeNull();
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
      fail(new Error('bad'));
      await new Promise((r) => setTimeout(r, 0));
    });
    const panel = screen.getByRole('alert');
    expect(panel.className).toBe('viewer-broken');
    expect(panel.querySelector('.viewer-broken-icon')?.getAttribute('aria-hidden')).toBe('true');
    expect(panel.querySelectorAll('.viewer-broken-icon svg path')).toHaveLength(3);
    expect(panel.querySelector('.viewer-broken-title')?.textContent).toBe(PDF_BROKEN_TITLE);
    expect(panel.querySelector('.viewer-broken-hint')?.textContent).toBe(PDF_BROKEN_HINT);
    expect(container.querySelector('.pdf-stage, .zoom-toolbar')).toBeNull();
    expect(onBroken).toHaveBeenCalledTimes(1);
  });

  it('a document without pages shows its empty state, not the damaged-file panel', async () => {
    const onBroken = vi.fn();
    const destroy = vi.fn(() => Promise.resolve());
    const { container } = render(<PdfDocumentView file={file()} onBroken={onBroken} library={library(async () => ({ numPages: 0, destroy }))} />);
    await expectEmptyOnce(PDF_EMPTY, onBroken);
    expect(container.querySelector('.viewer-broken, .pdf-stage')).toBeNull();
    expect(destroy).toHaveBeenCalled();
  });

  it('never calls onBroken after unmount', async () => {
    let fail!: (e: Error) => void;
    const onBroken = vi.fn();
    const { unmount } = render(
      <PdfDocumentView file={file()} onBroken={onBroken} library={library(() => new Promise((_, no) => (fail = no)))} />,
    );
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    unmount();
    fail(new Error('late'));
    await new Promise((r) => setTimeout(r, 0));
    expect(onBroken).not.toHaveBeenCalled();
  });
});

describe('PdfDocumentView password form', () => {
  it('asks in the viewer, says when the password is wrong, and shows the panel once on cancel', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const tried: string[] = [];
    const onBroken = vi.fn();
    const lib: PdfLibrary = {
      openDocument: () => {
        let ask: PasswordCallback | null = null;
        const check = (password: string) => {
          tried.push(password);
          setTimeout(() => ask?.(check, INCORRECT_PASSWORD), 0);
        };
        return {
          promise: new Promise(() => {}),
          destroy: () => Promise.resolve(),
          set onPassword(callback: PasswordCallback | null) {
            ask = callback;
            setTimeout(() => callback?.(check, NEED_PASSWORD), 0);
          },
        };
      },
      createPinchWatcher: () => ({ destroy() {} }),
      loadPageViewer: () => new Promise(() => {}),
    };
    const { container } = render(<PdfDocumentView file={file()} onBroken={onBroken} library={lib} />);
    const form = await screen.findByTestId('pdf-password');
    expect(form.textContent).toContain(PDF_PASSWORD_PROMPT);
    expect(form.textContent).not.toContain(PDF_PASSWORD_WRONG);
    expect(container.querySelector('.viewer-loading')).toBeNull();

    const input = screen.getByLabelText('密码') as HTMLInputElement;
    expect(input.type).toBe('password');
    fireEvent.change(input, { target: { value: 'guess' } });
    fireEvent.submit(form);
    expect((await screen.findByRole('alert')).textContent).toBe(PDF_PASSWORD_WRONG);
    expect(tried).toEqual(['guess']);
    // The typed text is not kept for the next ask.
    expect((screen.getByLabelText('密码') as HTMLInputElement).value).toBe('');

    fireEvent.click(screen.getByRole('button', { name: '取消' }));
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(screen.queryByTestId('pdf-password')).toBeNull();
    expect(screen.getByRole('alert').className).toBe('viewer-broken');
    expect(onBroken).toHaveBeenCalledTimes(1);
  });
});
