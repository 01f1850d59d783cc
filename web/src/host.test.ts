import { afterEach, describe, expect, it, vi } from 'vitest';
import { currentPlatform, HostFileTooLarge, hostBridge, hostReadFile, type HostBridge, type HostReader } from './host';

const URL_ = 'velarix://app/__read/0123';

function installHost(size: number): HostBridge & { invoke: ReturnType<typeof vi.fn> } {
  const bridge = { invoke: vi.fn(() => Promise.resolve({ url: URL_, size })), listen: () => () => {} };
  window.__VELARIX_HOST__ = bridge;
  return bridge;
}

function installReader(reader: HostReader): ReturnType<typeof vi.fn> {
  const spy = vi.fn(reader);
  window.__VELARIX_READ__ = spy;
  return spy;
}

describe('hostReadFile', () => {
  afterEach(() => {
    delete window.__VELARIX_HOST__;
    delete window.__VELARIX_READ__;
    vi.restoreAllMocks();
  });

  it('takes the bytes from the host reader when the window has one, without fetching', async () => {
    installHost(3);
    const reader = installReader((_url, done) => done(new Uint8Array([7, 8, 9]).buffer));
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    expect(Array.from(await hostReadFile('/a/b.bin'))).toEqual([7, 8, 9]);
    expect(reader).toHaveBeenCalledWith(URL_, expect.any(Function), expect.any(Function));
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it("rejects with the reader's refusal", async () => {
    installHost(3);
    installReader((_url, _done, fail) => fail('not found'));
    await expect(hostReadFile('/a/b.bin')).rejects.toThrow('host read failed (not found)');
  });

  it('refuses a file over the ceiling by its size before the reader or a fetch runs', async () => {
    installHost(10);
    const reader = installReader((_url, done) => done(new ArrayBuffer(10)));
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    await expect(hostReadFile('/a/b.bin', 9)).rejects.toBeInstanceOf(HostFileTooLarge);
    expect(reader).not.toHaveBeenCalled();
    expect(fetchSpy).not.toHaveBeenCalled();
  });

  it('fetches the one-time URL when there is no reader', async () => {
    installHost(2);
    const fetchSpy = vi
      .spyOn(globalThis, 'fetch')
      .mockResolvedValue(new Response(new Uint8Array([1, 2]), { status: 200 }));
    expect(Array.from(await hostReadFile('/a/b.bin'))).toEqual([1, 2]);
    expect(fetchSpy).toHaveBeenCalledWith(URL_);
  });
});

describe('hostBridge', () => {
  const key = '__VELARIX_HOST__';
  afterEach(() => {
    delete window.__VELARIX_HOST__;
    delete (Object.getPrototypeOf(window) as Record<string, unknown>)[key];
    document.body.replaceChildren();
  });

  it("is the host's own definition", () => {
    const bridge = { invoke: () => Promise.resolve(null), listen: () => () => {} };
    Object.defineProperty(window, key, { value: bridge, writable: false, configurable: true });
    expect(hostBridge()).toBe(bridge);
    expect(currentPlatform()).toBe('desktop');
  });

  it.each([
    ['an element of that name', () => {
      const form = document.createElement('form');
      form.id = key;
      form.innerHTML = '<input name="invoke"><input name="listen">';
      document.body.append(form);
      // jsdom puts named elements on the window itself; browsers, on its prototype chain.
      if (!Object.getOwnPropertyDescriptor(window, key)) window.__VELARIX_HOST__ = form as unknown as HostBridge;
    }],
    ['a name reached through the prototype chain', () => {
      (Object.getPrototypeOf(window) as Record<string, unknown>)[key] = { invoke: () => Promise.resolve(null), listen: () => () => {} };
    }],
    ['an object without a callable invoke', () => {
      window.__VELARIX_HOST__ = { invoke: {}, listen: () => () => {} } as unknown as HostBridge;
    }],
    ['an object without a callable listen', () => {
      window.__VELARIX_HOST__ = { invoke: () => Promise.resolve(null) } as unknown as HostBridge;
    }],
    ['a getter', () => {
      Object.defineProperty(window, key, { get: () => ({ invoke: () => Promise.resolve(null), listen: () => () => {} }), configurable: true });
    }],
  ])('is not %s', (_what, plant) => {
    plant();
    expect(hostBridge()).toBeUndefined();
    expect(currentPlatform()).toBe('browser');
  });
});
