import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { HostBridge } from '../src/host';
import { App } from './App';

type Invoke = HostBridge['invoke'];

/** A stand-in for the desktop host's bridge: commands answered by `invoke`, events sent by `emit`. */
function installHost(invoke: Invoke) {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  window.__VELARIX_HOST__ = {
    invoke,
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
  };
  return {
    emit(event: string, payload: unknown) {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    },
    listenerCount: (event: string) => listeners.get(event)?.size ?? 0,
  };
}

const files = new Map<string, string>();

beforeEach(() => {
  files.clear();
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) => {
      const body = files.get(url);
      return body === undefined ? new Response(null, { status: 404 }) : new Response(body);
    }),
  );
});

afterEach(() => {
  cleanup();
  delete window.__VELARIX_HOST__;
  vi.unstubAllGlobals();
});

/** File reads asked of the host (the silent update check is another command). */
function reads(invoke: ReturnType<typeof vi.fn<Invoke>>): number {
  return invoke.mock.calls.filter(([cmd]) => cmd === 'read_file').length;
}

/** Host whose read_file serves the named paths. */
function hostWithFiles(contents: Record<string, string>, dialogAnswer: string | null = null) {
  const invoke = vi.fn<Invoke>(async (cmd, args) => {
    if (cmd === 'open_dialog') return dialogAnswer;
    if (cmd === 'read_file') {
      const path = String(args?.path);
      if (!(path in contents)) throw new Error('No such file or directory');
      const url = `velarix://app/__read/${encodeURIComponent(path)}`;
      files.set(url, contents[path]);
      return { url };
    }
    throw new Error(`unknown command: ${cmd}`);
  });
  return { invoke, ...installHost(invoke) };
}

describe('desktop intake', () => {
  it('opens the first dropped path and names the file after its last segment', async () => {
    const host = hostWithFiles({ 'C:\\docs\\a.txt': 'alpha', '/tmp/b.txt': 'beta' });
    render(<App />);
    act(() => host.emit('file-drop', { paths: ['C:\\docs\\a.txt', '/tmp/b.txt'] }));
    await screen.findByText('alpha', undefined, { timeout: 10000 });
    expect(screen.getByTestId('file-strip').textContent).toContain('a.txt');
    expect(reads(host.invoke)).toBe(1);
  });

  it('accepts a single `path` payload and ignores empty ones', async () => {
    const host = hostWithFiles({ '/x/one.txt': 'one' });
    render(<App />);
    act(() => host.emit('file-drop', { paths: [] }));
    act(() => host.emit('file-drop', { path: '/x/one.txt' }));
    await screen.findByText('one');
    expect(reads(host.invoke)).toBe(1);
  });

  it('ignores a dropped path that cannot be read', async () => {
    const host = hostWithFiles({});
    render(<App />);
    act(() => host.emit('file-drop', { paths: ['/gone.txt'] }));
    await waitFor(() => expect(host.invoke).toHaveBeenCalled());
    expect(screen.getByTestId('drop-zone')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('stops listening for drops once unmounted', () => {
    const host = hostWithFiles({});
    const view = render(<App />);
    expect(host.listenerCount('file-drop')).toBe(1);
    view.unmount();
    expect(host.listenerCount('file-drop')).toBe(0);
  });

  it('a cancelled dialog reads nothing and shows no error', async () => {
    const host = hostWithFiles({}, null);
    render(<App />);
    fireEvent.click(screen.getByTestId('drop-zone'));
    await waitFor(() => expect(screen.getByTestId('drop-zone').getAttribute('aria-busy')).toBeNull());
    expect(host.invoke.mock.calls.map((c) => c[0])).toEqual(['open_dialog']);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('a failed read after the dialog shows the desktop alert under the zone', async () => {
    hostWithFiles({}, '/nope.txt');
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<App />);
    fireEvent.keyDown(screen.getByTestId('drop-zone'), { key: 'Enter' });
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toBe('桌面打开失败，请重试；若持续失败，请检查文件是否可读。');
  });

  it('the latest act wins: a slow dropped read that ends after a dialog pick is dropped', async () => {
    const host = hostWithFiles({ '/slow/first.txt': 'first body', '/fast/second.txt': 'second body' }, '/fast/second.txt');
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const serve = host.invoke.getMockImplementation()!;
    host.invoke.mockImplementation(async (cmd, args) => {
      if (cmd === 'read_file' && String(args?.path).startsWith('/slow/')) await gate;
      return serve(cmd, args);
    });
    render(<App />);
    act(() => host.emit('file-drop', { paths: ['/slow/first.txt'] }));
    fireEvent.click(screen.getByTestId('drop-zone'));
    await screen.findByText('second body');
    await act(async () => {
      release();
      await new Promise((r) => setTimeout(r, 20));
    });
    expect(screen.queryByText('first body')).toBeNull();
    expect(screen.getByText('second body')).toBeTruthy();
    expect(screen.getByTestId('file-strip').textContent).toContain('second.txt');
  });

  it('opens the picked file from the dialog', async () => {
    hostWithFiles({ '/home/u/readme.txt': '# title' }, '/home/u/readme.txt');
    render(<App />);
    fireEvent.click(screen.getByTestId('drop-zone'));
    await screen.findByTestId('text-viewer');
    expect(screen.getByTestId('file-strip').textContent).toContain('readme.txt');
  });
});

describe('desktop size ceiling, from the size the host reports', () => {
  /** Host whose read_file reports `size` for every path and serves `body`. */
  function hostReporting(size: number, body: string, dialogAnswer: string | null = null) {
    const invoke = vi.fn<Invoke>(async (cmd) => {
      if (cmd === 'open_dialog') return dialogAnswer;
      files.set('velarix://app/__read/t', body);
      return { url: 'velarix://app/__read/t', size };
    });
    return { invoke, ...installHost(invoke) };
  }

  it.each([
    ['dropped', (host: ReturnType<typeof hostReporting>) => act(() => host.emit('file-drop', { paths: ['/v/huge.txt'] }))],
    ['picked', () => fireEvent.click(screen.getByTestId('drop-zone'))],
  ])('a %s file over 500 MB is refused at once, its bytes never fetched', async (_how, start) => {
    const host = hostReporting(524_288_001, 'never read', '/v/huge.txt');
    render(<App />);
    start(host);
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toBe('文件过大：暂不支持超过 500MB 的文件。');
    expect(screen.getByTestId('error-panel')).toBeTruthy();
    expect(fetch).not.toHaveBeenCalled();
  });

  it('a file of exactly 500 MB is read', async () => {
    const host = hostReporting(524_288_000, 'at the edge');
    render(<App />);
    act(() => host.emit('file-drop', { paths: ['/v/edge.txt'] }));
    await screen.findByText('at the edge');
    expect(fetch).toHaveBeenCalledTimes(1);
  });
});

describe('page keys', () => {
  it('Ctrl+O opens the page picker, whatever the letter case', () => {
    render(<App />);
    const input = screen.getByTestId('global-file-input') as HTMLInputElement;
    const click = vi.spyOn(input, 'click').mockImplementation(() => {});
    fireEvent.keyDown(window, { key: 'O', ctrlKey: true });
    fireEvent.keyDown(window, { key: 'o', metaKey: true });
    expect(click).toHaveBeenCalledTimes(2);
  });

  it('Escape leaves immersive mode first, then goes home', async () => {
    render(<App />);
    const input = screen.getByTestId('global-file-input') as HTMLInputElement;
    fireEvent.change(input, { target: { files: [new File(['body text'], 'n.txt')] } });
    await screen.findByTestId('text-viewer');
    fireEvent.click(screen.getByRole('button', { name: '全屏' }));
    expect(screen.getByTestId('page').className).toContain('immersive');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.getByTestId('page').className).not.toContain('immersive');
    expect(screen.getByTestId('text-viewer')).toBeTruthy();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.getByTestId('drop-zone')).toBeTruthy();
  });
});

describe('a file the Windows program granted to this page', () => {
  const TOKEN = 'fedcba9876543210fedcba9876543210';
  afterEach(() => window.history.replaceState(null, '', '/'));

  function grant(status: number, body: string, headers: Record<string, string>) {
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string) =>
        url === `/__velarix/open/${TOKEN}` ? new Response(body, { status, headers }) : new Response(null, { status: 404 }),
      ),
    );
    window.history.replaceState(null, '', `/#open=${TOKEN}`);
  }

  it('opens as a drop does, named as the program says', async () => {
    grant(200, 'hello', { 'Content-Length': '5', 'Content-Disposition': "attachment; filename*=UTF-8''%E7%AC%94%E8%AE%B0.txt" });
    render(<App />);
    await waitFor(() => expect(screen.getByTestId('file-strip').textContent).toContain('笔记.txt'));
    expect(window.location.hash).toBe('');
  });

  it('a file over 500 MB is refused by its announced size', async () => {
    grant(200, '', { 'Content-Length': String(500 * 1024 * 1024 + 1) });
    render(<App />);
    await waitFor(() => expect(screen.getByTestId('error-panel').textContent).toContain('文件过大'));
  });

  it('a refused or spent grant leaves the landing page with the desktop alert', async () => {
    grant(403, 'this is a folder, not a file', {});
    render(<App />);
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('桌面打开失败，请重试；若持续失败，请检查文件是否可读。'));
    expect(screen.getByTestId('drop-zone')).toBeTruthy();
  });
});
