import { afterEach, describe, expect, it, vi } from 'vitest';
import { EmptyDocument } from '../common/viewerError';
import {
  INCORRECT_PASSWORD,
  NEED_PASSWORD,
  PAGE_WIDTH,
  PASSWORD_DECLINED,
  PDF_EMPTY,
  pinchFactor,
  startPdfSession,
  wheelSteps,
  type PdfLibrary,
  type PasswordCallback,
  type PdfPageViewer,
  type PinchHandler,
} from './pdfSession';

afterEach(() => vi.restoreAllMocks());

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

/** A library whose every step the test controls and observes. */
function fakeLibrary({ numPages = 2 } = {}) {
  const doc = { numPages, destroy: vi.fn(() => Promise.resolve()) };
  const opening = deferred<typeof doc>();
  const task = {
    promise: opening.promise,
    destroy: vi.fn(() => {
      opening.reject(new Error('Loading aborted'));
      return Promise.resolve();
    }),
  };
  const viewer: PdfPageViewer = {
    scrollMode: -1,
    currentScaleValue: '',
    setDocument: vi.fn(),
    update: vi.fn(),
    updateScale: vi.fn(),
    cleanup: vi.fn(),
  };
  const pageViewerLoad = deferred<Awaited<ReturnType<PdfLibrary['loadPageViewer']>>>();
  const pinch = { destroy: vi.fn(), onPinching: null as PinchHandler | null, signal: null as AbortSignal | null };
  const lib: PdfLibrary = {
    openDocument: vi.fn(() => task),
    createPinchWatcher: vi.fn((_c, signal, onPinching) => {
      pinch.onPinching = onPinching;
      pinch.signal = signal;
      return pinch;
    }),
    loadPageViewer: vi.fn(() => pageViewerLoad.promise),
  };
  const finishOpening = () => opening.resolve(doc);
  const finishPageViewer = () =>
    pageViewerLoad.resolve({ createViewer: () => viewer, verticalScrollMode: 0 });
  return { lib, doc, task, opening, viewer, pinch, pageViewerLoad, finishOpening, finishPageViewer };
}

// jsdom reads blobs through a slow FileReader; these files answer at once.
const blobOf = (text: string) => ({ arrayBuffer: () => Promise.resolve(new TextEncoder().encode(text).buffer) }) as Blob;

function setup(options?: { numPages?: number }, file: Blob = blobOf('%PDF-1.4')) {
  const fake = fakeLibrary(options);
  const container = document.createElement('div');
  const inner = document.createElement('div');
  const events = { onReady: vi.fn(), onFail: vi.fn() };
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const session = startPdfSession(file, container, inner, fake.lib, events);
  return { ...fake, container, inner, events, session };
}

async function openFully(s: ReturnType<typeof setup>) {
  await flush();
  s.finishOpening();
  await flush();
  s.finishPageViewer();
  await flush();
}

function wheel(container: HTMLElement, init: WheelEventInit) {
  const e = new WheelEvent('wheel', { cancelable: true, ...init });
  container.dispatchEvent(e);
  return e;
}

describe('pure rules', () => {
  it.each([
    [100, 150, 1.5],
    [200, 100, 0.5],
    [0, 100, null],
    [-5, 100, null],
    [100, 0, null],
    [100, Number.NaN, null],
    [Number.MIN_VALUE, Number.MAX_VALUE, null],
  ])('pinch %s -> %s gives %s', (prev, curr, want) => {
    expect(pinchFactor(prev, curr)).toBe(want);
  });

  it.each([
    [-1000, 1],
    [-0.5, 1],
    [0, 0],
    [3, -1],
  ])('wheel delta %s is %s steps', (delta, steps) => {
    expect(wheelSteps(delta)).toBe(steps);
  });
});

describe('opening', () => {
  it('hands the bytes alone to the library, then sets up the page-viewer, pinch and wheel', async () => {
    const s = setup();
    await openFully(s);
    const bytes = (s.lib.openDocument as ReturnType<typeof vi.fn>).mock.calls[0][0];
    expect(new TextDecoder().decode(bytes)).toBe('%PDF-1.4');
    expect(s.viewer.scrollMode).toBe(0);
    expect(s.viewer.setDocument).toHaveBeenCalledWith(s.doc);
    expect(s.viewer.update).toHaveBeenCalledTimes(1);
    expect(s.pinch.signal?.aborted).toBe(false);
    expect(s.events.onReady).toHaveBeenCalledTimes(1);
    expect(s.events.onFail).not.toHaveBeenCalled();
  });

  it('does not load the page-viewer before the document has opened', async () => {
    const s = setup();
    await flush();
    expect(s.lib.loadPageViewer).not.toHaveBeenCalled();
    s.finishOpening();
    await flush();
    expect(s.lib.loadPageViewer).toHaveBeenCalledTimes(1);
  });

  const failures: [string, (s: ReturnType<typeof setup>) => void | Promise<void>, { docDestroyed: boolean }][] = [
    ['the library refuses the file (damaged, password)', (s) => s.opening.reject(new Error('PasswordException')), { docDestroyed: false }],
    ['the page-viewer module fails to load', async (s) => {
      s.finishOpening();
      await flush();
      s.pageViewerLoad.reject(new Error('chunk failed'));
    }, { docDestroyed: true }],
  ];

  it.each(failures)('fails once and holds nothing when %s', async (_name, act, { docDestroyed }) => {
    const s = setup();
    await flush();
    await act(s);
    await flush();
    await flush();
    expect(s.events.onFail).toHaveBeenCalledTimes(1);
    expect(s.events.onReady).not.toHaveBeenCalled();
    if (docDestroyed) expect(s.doc.destroy).toHaveBeenCalled();
    else expect(s.task.destroy).toHaveBeenCalled();
    s.session.dispose();
    expect(s.events.onFail).toHaveBeenCalledTimes(1);
  });

  it('releases a document with no pages and fails as an empty document', async () => {
    const s = setup({ numPages: 0 });
    await flush();
    s.finishOpening();
    await flush();
    await flush();
    expect(s.doc.destroy).toHaveBeenCalled();
    expect(s.lib.loadPageViewer).not.toHaveBeenCalled();
    expect(s.events.onFail).toHaveBeenCalledTimes(1);
    expect(s.events.onFail.mock.calls[0][0]).toBeInstanceOf(EmptyDocument);
    expect((s.events.onFail.mock.calls[0][0] as Error).message).toBe(PDF_EMPTY);
  });

  it('fails when the file cannot be read', async () => {
    const unreadable = { arrayBuffer: () => Promise.reject(new Error('gone')) } as Blob;
    const s = setup({}, unreadable);
    await flush();
    expect(s.lib.openDocument).not.toHaveBeenCalled();
    expect(s.events.onFail).toHaveBeenCalledTimes(1);
  });
});

describe('release', () => {
  it('while the file is still being read: opens nothing and calls nothing', async () => {
    const s = setup();
    s.session.dispose();
    await flush();
    await flush();
    expect(s.lib.openDocument).not.toHaveBeenCalled();
    expect(s.events.onFail).not.toHaveBeenCalled();
    expect(s.events.onReady).not.toHaveBeenCalled();
  });

  it('while the document is opening: destroys the task (and its worker), stays silent', async () => {
    const s = setup();
    await flush();
    s.session.dispose();
    expect(s.task.destroy).toHaveBeenCalledTimes(1);
    await flush();
    expect(s.events.onFail).not.toHaveBeenCalled();
  });

  it('while the page-viewer module loads: the opened document is released', async () => {
    const s = setup();
    await flush();
    s.finishOpening();
    await flush();
    s.session.dispose();
    expect(s.doc.destroy).toHaveBeenCalledTimes(1);
    s.finishPageViewer();
    await flush();
    expect(s.lib.createPinchWatcher).not.toHaveBeenCalled();
    expect(s.events.onReady).not.toHaveBeenCalled();
  });

  it('after opening: watcher, wheel handler, page-viewer and document all go', async () => {
    const s = setup();
    await openFully(s);
    s.session.dispose();
    expect(s.pinch.destroy).toHaveBeenCalledTimes(1);
    expect(s.viewer.cleanup).toHaveBeenCalledTimes(1);
    expect(s.viewer.setDocument).toHaveBeenLastCalledWith(null);
    expect(s.doc.destroy).toHaveBeenCalledTimes(1);
    const e = wheel(s.container, { ctrlKey: true, deltaY: -1 });
    expect(e.defaultPrevented).toBe(false);
    s.session.fit();
    expect(s.viewer.currentScaleValue).toBe('');
  });
});

describe('zoom', () => {
  it.each([
    [{ deltaY: -100 }, false, null],
    [{ ctrlKey: true, deltaY: -100 }, true, 1],
    [{ metaKey: true, deltaY: 40 }, true, -1],
    [{ ctrlKey: true, deltaY: 0 }, true, null],
  ] as const)('wheel %o: cancelled %s, steps %s', async (init, cancelled, steps) => {
    const s = setup();
    await openFully(s);
    const e = wheel(s.container, init);
    expect(e.defaultPrevented).toBe(cancelled);
    if (steps === null) expect(s.viewer.updateScale).not.toHaveBeenCalled();
    else expect(s.viewer.updateScale).toHaveBeenCalledWith({ steps });
  });

  it('pinch passes the distance ratio and centre, and ignores a zero previous distance', async () => {
    const s = setup();
    await openFully(s);
    s.pinch.onPinching?.([10, 20], 0, 50);
    expect(s.viewer.updateScale).not.toHaveBeenCalled();
    s.pinch.onPinching?.([10, 20], 100, 125);
    expect(s.viewer.updateScale).toHaveBeenCalledWith({ scaleFactor: 1.25, origin: [10, 20] });
  });

  it('Fit asks the page-viewer for page width', async () => {
    const s = setup();
    await openFully(s);
    s.session.fit();
    expect(s.viewer.currentScaleValue).toBe(PAGE_WIDTH);
  });
});

describe('password', () => {
  /** A session whose task asks for a password; `answers` are the person's replies in order. */
  function locked(answers: (string | null)[]) {
    const fake = fakeLibrary();
    const asked: boolean[] = [];
    const tried: string[] = [];
    const events = {
      onReady: vi.fn(),
      onFail: vi.fn(),
      askPassword: vi.fn((wrong: boolean) => {
        asked.push(wrong);
        return Promise.resolve(answers.shift() ?? null);
      }),
    };
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const container = document.createElement('div');
    const session = startPdfSession(blobOf('%PDF-1.7'), container, document.createElement('div'), fake.lib, events);
    // Plays the library: checks each answer against "right", asks again on a wrong one.
    const ask = (reason: number) =>
      (fake.task as { onPassword?: PasswordCallback | null }).onPassword?.((password) => {
        tried.push(password);
        if (password === 'right') fake.finishOpening();
        else ask(INCORRECT_PASSWORD);
      }, reason);
    return { ...fake, events, session, asked, tried, ask };
  }

  it.each([
    ['the right password at once', ['right'], [false], 'ready'],
    ['a wrong one, then the right one', ['nope', 'right'], [false, true], 'ready'],
    ['giving up after a wrong one', ['nope', null], [false, true], 'failed'],
    ['giving up at once', [null], [false], 'failed'],
  ] as const)('%s', async (_name, answers, asked, outcome) => {
    const s = locked([...answers]);
    await flush();
    s.ask(NEED_PASSWORD);
    await flush();
    await flush();
    s.finishPageViewer();
    await flush();
    expect(s.asked).toEqual(asked);
    if (outcome === 'ready') {
      expect(s.events.onReady).toHaveBeenCalledTimes(1);
      expect(s.events.onFail).not.toHaveBeenCalled();
    } else {
      expect(s.events.onReady).not.toHaveBeenCalled();
      expect(s.events.onFail).toHaveBeenCalledTimes(1);
      expect((s.events.onFail.mock.calls[0][0] as Error).message).toBe(PASSWORD_DECLINED);
      expect(s.task.destroy).toHaveBeenCalled();
    }
  });

  it('an answer that arrives after release is dropped', async () => {
    const s = locked([]);
    let reply!: (pw: string | null) => void;
    s.events.askPassword.mockImplementation(() => new Promise((r) => (reply = r)));
    await flush();
    s.ask(NEED_PASSWORD);
    s.session.dispose();
    reply('right');
    await flush();
    expect(s.tried).toEqual([]);
    expect(s.events.onFail).not.toHaveBeenCalled();
  });

  it('without a way to ask, a locked document fails as before', async () => {
    const s = setup();
    await flush();
    expect((s.task as { onPassword?: unknown }).onPassword).toBeUndefined();
  });
});
