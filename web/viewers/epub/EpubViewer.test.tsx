import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import EpubViewer, { EPUB_FAILED, injectEpubCsp } from './EpubViewer';
import { expectBrokenOnce, flush, makeFile } from '../../src/testing/viewerTesting';

// A stand-in for the book package: opening succeeds or fails per test.
const lib = vi.hoisted(() => ({
  books: [] as Array<Record<string, any>>,
  openFails: false,
}));

vi.mock('@likecoin/epub-ts', () => ({
  default: vi.fn(() => {
    const listeners: Record<string, Array<(e: Error) => void>> = {};
    const rendition = {
      hooks: { content: { register: vi.fn() } },
      display: vi.fn(() => Promise.resolve()),
      resize: vi.fn(),
    };
    let rejectOpen: (e: Error) => void = () => undefined;
    const opened = new Promise((resolve, reject) => {
      rejectOpen = reject;
      if (!lib.openFails) resolve(undefined);
    });
    const book = {
      on: (name: string, fn: (e: Error) => void) => (listeners[name] ??= []).push(fn),
      opened,
      ready: opened,
      loaded: { spine: opened },
      renderTo: vi.fn(() => rendition),
      destroy: vi.fn(),
      rendition,
    };
    lib.books.push(book);
    if (lib.openFails) {
      queueMicrotask(() => {
        const err = new Error('no container');
        rejectOpen(err);
        for (const fn of listeners.openFailed ?? []) fn(err);
      });
    }
    return book;
  }),
}));

const epubFile = () => makeFile([0x50, 0x4b, 3, 4], 'book.epub');

beforeEach(() => {
  lib.books.length = 0;
  lib.openFails = false;
});
afterEach(cleanup);

test('renders into the host with the reading settings and the chapter policy hook', async () => {
  render(<EpubViewer file={epubFile()} />);
  await waitFor(() => expect(lib.books[0]?.rendition.display).toHaveBeenCalled());
  const book = lib.books[0];
  const host = screen.getByTestId('epub-preview');
  expect(book.renderTo).toHaveBeenCalledWith(host, {
    width: '100%',
    height: expect.any(Number),
    flow: 'scrolled-doc',
    manager: 'continuous',
  });
  expect(book.rendition.hooks.content.register).toHaveBeenCalledWith(injectEpubCsp);
  expect(book.rendition.display).toHaveBeenCalledWith();
  expect(host.closest('.doc-scroll-stage')?.classList.contains('doc-scroll-stage--fill')).toBe(true);
});

test('a book that fails to open reports once', async () => {
  lib.openFails = true;
  const onBroken = vi.fn();
  render(<EpubViewer file={epubFile()} onBroken={onBroken} />);
  await flush();
  await expectBrokenOnce(EPUB_FAILED, onBroken);
  expect(lib.books[0].renderTo).not.toHaveBeenCalled();
});

test('a failing display step shows the same text', async () => {
  const onBroken = vi.fn();
  const { rerender } = render(<EpubViewer file={epubFile()} onBroken={onBroken} />);
  lib.books.length = 0;
  const file = epubFile();
  // Make the next book's display fail before it is awaited.
  const { default: ePub } = await import('@likecoin/epub-ts');
  const make = vi.mocked(ePub).getMockImplementation()!;
  vi.mocked(ePub).mockImplementationOnce((...args) => {
    const book = make(...args) as unknown as Record<string, any>;
    book.rendition.display = vi.fn(() => Promise.reject(new Error('no first chapter')));
    return book as never;
  });
  rerender(<EpubViewer file={file} onBroken={onBroken} />);
  await flush();
  await expectBrokenOnce(EPUB_FAILED, onBroken);
});

test('unmounting destroys the book', async () => {
  const { unmount } = render(<EpubViewer file={epubFile()} />);
  await waitFor(() => expect(lib.books[0]?.rendition.display).toHaveBeenCalled());
  unmount();
  expect(lib.books[0].destroy).toHaveBeenCalledTimes(1);
});
