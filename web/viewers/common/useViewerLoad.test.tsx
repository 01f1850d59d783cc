import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { expectBrokenOnce, flush, makeFile } from '../../src/testing/viewerTesting';
import { HostFrame, ViewerFrame } from './ViewerFrame';
import { useHostLoad, useViewerLoad, type LoadContext } from './useViewerLoad';
import { ViewerError } from './viewerError';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

type Load = (file: File, ctx: LoadContext) => Promise<string>;

function Plain({ file, load, onBroken }: { file: File; load: Load; onBroken?: () => void }) {
  const state = useViewerLoad(file, load, { failure: 'failed', onBroken, ceiling: { mb: 1, what: '该文件' } });
  return (
    <ViewerFrame state={state} loading="loading">
      {(value) => <p data-testid="value">{value}</p>}
    </ViewerFrame>
  );
}

function Drawn({ file, onBroken }: { file: File; onBroken?: () => void }) {
  const { hostRef, state } = useHostLoad(
    file,
    async (f, host) => {
      host.textContent = new TextDecoder().decode(await f.arrayBuffer());
    },
    { failure: 'failed', onBroken },
  );
  return (
    <HostFrame state={state}>
      <div data-testid="host" ref={hostRef} />
    </HostFrame>
  );
}

/** A load that waits for the test to settle it. */
function controlled() {
  const calls: Array<{ resolve: (v: string) => void; reject: (e: unknown) => void; ctx: LoadContext }> = [];
  const load: Load = (_f, ctx) => new Promise((resolve, reject) => calls.push({ resolve, reject, ctx }));
  return { load, calls };
}

describe('useViewerLoad', () => {
  test('over the ceiling: the limit text, one onBroken, nothing read', async () => {
    const load = vi.fn<Load>();
    const onBroken = vi.fn();
    render(<Plain file={makeFile('x', 'big.bin', { size: 1024 * 1024 + 1 })} load={load} onBroken={onBroken} />);
    await expectBrokenOnce('该文件超过安全预览上限（1 MB）。请先拆分，或在桌面应用中另存为更小的文件后再试。', onBroken);
    expect(load).not.toHaveBeenCalled();
  });

  test.each([
    ['a ViewerError shows its own text and is not logged', new ViewerError('own words'), 'own words', 0],
    ['anything else shows the failure text and is logged', new Error('inner'), 'failed', 1],
  ])('%s', async (_label, error, text, logged) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const onBroken = vi.fn();
    render(<Plain file={makeFile('x', 'a.bin')} load={() => Promise.reject(error)} onBroken={onBroken} />);
    await expectBrokenOnce(text, onBroken);
    expect(log).toHaveBeenCalledTimes(logged);
  });

  test('a new file aborts the last load, never shows its result, and shows loading at once', async () => {
    const { load, calls } = controlled();
    const onBroken = vi.fn();
    const first = makeFile('1', 'a.bin');
    const view = render(<Plain file={first} load={load} onBroken={onBroken} />);
    calls[0].resolve('first');
    await flush();
    expect(screen.getByTestId('value').textContent).toBe('first');
    view.rerender(<Plain file={makeFile('2', 'b.bin')} load={load} onBroken={onBroken} />);
    expect(screen.getByTestId('viewer-loading').textContent).toBe('loading');
    expect(calls[0].ctx.signal.aborted).toBe(true);
    calls[1].reject(new Error('late failure of nothing'));
    view.rerender(<Plain file={makeFile('3', 'c.bin')} load={load} onBroken={onBroken} />);
    calls[2].resolve('third');
    await flush();
    expect(screen.getByTestId('value').textContent).toBe('third');
    expect(onBroken).not.toHaveBeenCalled();
  });

  test('the scope is released once when the viewer unmounts', async () => {
    const released = vi.fn();
    const view = render(
      <Plain
        file={makeFile('x', 'a.bin')}
        load={async (_f, ctx) => {
          ctx.scope.add(released);
          return 'v';
        }}
      />,
    );
    await flush();
    expect(released).not.toHaveBeenCalled();
    view.unmount();
    expect(released).toHaveBeenCalledTimes(1);
  });
});

describe('useHostLoad', () => {
  test('draws into the element kept mounted while loading, and empties it on unmount', async () => {
    const view = render(<Drawn file={makeFile('drawn text', 'a.txt')} />);
    const host = screen.getByTestId('host');
    await flush();
    expect(host.textContent).toBe('drawn text');
    view.unmount();
    expect(host.textContent).toBe('');
  });

  test('after a failure, the next file gets an element again', async () => {
    const onBroken = vi.fn();
    const broken = makeFile('x', 'bad.txt');
    Object.defineProperty(broken, 'arrayBuffer', { value: () => Promise.reject(new Error('unreadable')) });
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const view = render(<Drawn file={broken} onBroken={onBroken} />);
    await expectBrokenOnce('failed', onBroken);
    view.rerender(<Drawn file={makeFile('second', 'b.txt')} onBroken={onBroken} />);
    await flush();
    expect(screen.getByTestId('host').textContent).toBe('second');
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
