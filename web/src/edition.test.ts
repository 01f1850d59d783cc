import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fetchGrantedFile, HEARTBEAT_MS, nameFromDisposition, quitProgram, resetPresenceForTests, startPresence, takeGrantToken } from './edition';

const TOKEN = '0123456789abcdef0123456789abcdef';

describe('takeGrantToken', () => {
  afterEach(() => window.history.replaceState(null, '', '/'));

  it('takes a granted token from the address once', () => {
    window.history.replaceState(null, '', `/?x=1#open=${TOKEN}`);
    expect(takeGrantToken()).toBe(TOKEN);
    expect(window.location.hash).toBe('');
    expect(window.location.search).toBe('?x=1');
    expect(takeGrantToken()).toBeNull();
  });

  it.each(['#open=' + TOKEN.toUpperCase(), '#open=' + TOKEN + 'x', '#open=abc', '#x=' + TOKEN, ''])('ignores %j', (hash) => {
    window.history.replaceState(null, '', '/' + hash);
    expect(takeGrantToken()).toBeNull();
    expect(window.location.hash).toBe(hash.length > 1 ? hash : '');
  });
});

describe('nameFromDisposition', () => {
  it.each([
    ["attachment; filename*=UTF-8''%E5%B9%B4%E6%8A%A5%202024.pdf", '年报 2024.pdf'],
    ["attachment; filename*=utf-8''a.txt; x=1", 'a.txt'],
    ["attachment; filename*=UTF-8''..%5C..%5Cevil.txt", 'evil.txt'],
    ["attachment; filename*=UTF-8''%E5%B9", null],
    ['attachment; filename="a.txt"', null],
    [null, null],
  ])('%j gives %j', (header, name) => {
    expect(nameFromDisposition(header)).toBe(name);
  });
});

describe('fetchGrantedFile', () => {
  afterEach(() => vi.unstubAllGlobals());

  function answer(status: number, body: BodyInit | null, headers: Record<string, string> = {}) {
    const fetchMock = vi.fn(async () => new Response(body, { status, headers }));
    vi.stubGlobal('fetch', fetchMock);
    return fetchMock;
  }

  it('builds the file from the bytes and the name, with no type', async () => {
    const fetchMock = answer(200, 'hello', {
      'Content-Length': '5',
      'Content-Disposition': "attachment; filename*=UTF-8''%E6%8A%A5%E5%91%8A.txt",
    });
    const outcome = await fetchGrantedFile(TOKEN, 10);
    expect(fetchMock).toHaveBeenCalledWith(`/__velarix/open/${TOKEN}`, { cache: 'no-store' });
    expect(outcome.status).toBe('file');
    if (outcome.status !== 'file') return;
    expect(outcome.file.name).toBe('报告.txt');
    expect(outcome.file.type).toBe('');
    expect(outcome.file.size).toBe(5);
  });

  it('refuses by the announced size before reading the bytes', async () => {
    const cancel = vi.fn(async () => {});
    const body = new ReadableStream({ cancel });
    answer(200, body, { 'Content-Length': '11' });
    expect(await fetchGrantedFile(TOKEN, 10)).toEqual({ status: 'too-large' });
    expect(cancel).toHaveBeenCalled();
  });

  it.each([403, 404, 500])('reports a %i as a failure', async (status) => {
    answer(status, 'no');
    expect(await fetchGrantedFile(TOKEN, 10)).toEqual({ status: 'failed' });
  });

  it('reports an unreachable program as a failure', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => Promise.reject(new TypeError('Failed to fetch'))));
    expect(await fetchGrantedFile(TOKEN, 10)).toEqual({ status: 'failed' });
  });
});

describe('presence', () => {
  let fetchMock: ReturnType<typeof vi.fn>;
  let status: number;

  beforeEach(() => {
    vi.useFakeTimers();
    status = 204;
    fetchMock = vi.fn(async () => new Response(null, { status }));
    vi.stubGlobal('fetch', fetchMock);
    resetPresenceForTests();
  });
  afterEach(() => {
    resetPresenceForTests();
    vi.unstubAllGlobals();
    vi.useRealTimers();
  });

  const paths = () => fetchMock.mock.calls.map(([url]) => String(url).replace(/page=[0-9a-f]{32}/, 'page=ID'));

  it('speaks at start and every interval, says goodbye when hidden and again when shown from the cache', async () => {
    startPresence();
    await vi.advanceTimersByTimeAsync(HEARTBEAT_MS * 2 + 1);
    expect(paths()).toEqual(['/__velarix/alive?page=ID', '/__velarix/alive?page=ID', '/__velarix/alive?page=ID']);
    const ids = new Set(fetchMock.mock.calls.map(([url]) => String(url).split('page=')[1]));
    expect(ids.size).toBe(1);

    window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: true }));
    expect(fetchMock.mock.calls.at(-1)).toEqual([expect.stringMatching(/^\/__velarix\/gone\?page=/), { method: 'POST', cache: 'no-store', keepalive: true }]);
    await vi.advanceTimersByTimeAsync(HEARTBEAT_MS * 3);
    expect(paths().length).toBe(4);

    window.dispatchEvent(new PageTransitionEvent('pageshow', { persisted: true }));
    await vi.advanceTimersByTimeAsync(1);
    expect(paths().at(-1)).toBe('/__velarix/alive?page=ID');
  });

  it('stops at once when another server answers', async () => {
    status = 405;
    startPresence();
    await vi.advanceTimersByTimeAsync(HEARTBEAT_MS * 3);
    expect(paths()).toEqual(['/__velarix/alive?page=ID']);
    window.dispatchEvent(new PageTransitionEvent('pagehide'));
    expect(paths()).toHaveLength(1);
  });

  it('quits the program and then stays silent', async () => {
    startPresence();
    await vi.advanceTimersByTimeAsync(1);
    await quitProgram();
    expect(paths().at(-1)).toBe('/__velarix/quit');
    await vi.advanceTimersByTimeAsync(HEARTBEAT_MS * 3);
    window.dispatchEvent(new PageTransitionEvent('pagehide'));
    expect(paths().filter((p) => p !== '/__velarix/quit')).toHaveLength(1);
  });
});
