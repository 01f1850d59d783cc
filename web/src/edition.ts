// The page as the Windows program serves it to the person's own browser (no bridge
// there): it tells the program it is still open (a heartbeat) and when it goes, so the
// program can end once no page is left; it can quit the program; and it opens the file
// the program granted to it, whose one-time token the program put in the address it
// opened (/#open=TOKEN).
import { useSyncExternalStore } from 'react';
import { currentPlatform } from './host';

const OWN = '/__velarix/';
/** How often an open page says so; the program counts a page gone after missing many. */
export const HEARTBEAT_MS = 10_000;
const GRANT = /^#open=([0-9a-f]{32})$/;

/** The token of a file granted to this page, taken from the address once (a reload opens no file twice). */
export function takeGrantToken(): string | null {
  if (typeof window === 'undefined') return null;
  const match = GRANT.exec(window.location.hash);
  if (!match) return null;
  window.history.replaceState(window.history.state, '', window.location.pathname + window.location.search);
  return match[1];
}

/** The name in a Content-Disposition header's filename* (RFC 8187, UTF-8), as its last path segment. */
export function nameFromDisposition(header: string | null): string | null {
  const match = header ? /filename\*=UTF-8''([^;\s]+)/i.exec(header) : null;
  if (!match) return null;
  let name: string;
  try {
    name = decodeURIComponent(match[1]);
  } catch {
    return null;
  }
  const cut = Math.max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
  return name.slice(cut + 1) || null;
}

export type GrantOutcome = { status: 'file'; file: File } | { status: 'too-large' } | { status: 'failed' };

/**
 * The granted file's bytes, fetched once. Its size comes first, so a file over
 * `maxBytes` is refused before its bytes are read, as a host file is.
 */
export async function fetchGrantedFile(token: string, maxBytes: number): Promise<GrantOutcome> {
  let response: Response;
  try {
    response = await fetch(`${OWN}open/${token}`, { cache: 'no-store' });
  } catch {
    return { status: 'failed' };
  }
  if (response.status !== 200) return { status: 'failed' };
  const size = Number(response.headers.get('Content-Length'));
  if (Number.isFinite(size) && size > maxBytes) {
    await response.body?.cancel().catch(() => {});
    return { status: 'too-large' };
  }
  const name = nameFromDisposition(response.headers.get('Content-Disposition')) ?? 'file';
  try {
    const bytes = await response.arrayBuffer();
    return { status: 'file', file: new File([bytes], name, { lastModified: Date.now() }) };
  } catch {
    return { status: 'failed' };
  }
}

// --- presence -----------------------------------------------------------------

type State = 'unknown' | 'present' | 'absent' | 'quit';
let state: State = 'unknown';
const listeners = new Set<() => void>();

function setState(next: State): void {
  if (state === next) return;
  state = next;
  for (const listener of listeners) listener();
}

function pageId(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

function post(path: string, keepalive = false): Promise<Response> {
  return fetch(OWN + path, { method: 'POST', cache: 'no-store', keepalive });
}

let stopPresence: (() => void) | null = null;

/**
 * Starts telling the program that this page is open. Served by any other server (the
 * first answer is not the program's), it stops at once and the page stays as it is.
 */
export function startPresence(): void {
  if (stopPresence || typeof window === 'undefined' || currentPlatform() !== 'browser') return;
  const id = pageId();
  let timer: ReturnType<typeof setInterval> | undefined;
  const beat = () => {
    post(`alive?page=${id}`)
      .then((response) => {
        if (state === 'quit') return;
        if (response.status === 204) {
          setState('present');
        } else if (state === 'unknown') {
          setState('absent');
          stop();
        }
      })
      .catch(() => {});
  };
  const start = () => {
    if (timer !== undefined) return;
    beat();
    timer = setInterval(beat, HEARTBEAT_MS);
  };
  const pause = () => {
    if (timer === undefined) return;
    clearInterval(timer);
    timer = undefined;
  };
  // Closed, reloaded or navigated away (or put in the back-forward cache): gone until shown again.
  const onHide = () => {
    pause();
    if (state === 'present') post(`gone?page=${id}`, true).catch(() => {});
  };
  const onShow = (event: PageTransitionEvent) => {
    if (event.persisted && state === 'present') start();
  };
  function stop() {
    pause();
    window.removeEventListener('pagehide', onHide);
    window.removeEventListener('pageshow', onShow);
  }
  window.addEventListener('pagehide', onHide);
  window.addEventListener('pageshow', onShow);
  stopPresence = stop;
  start();
}

/** Ends the program from the page; the page stops speaking to it either way. */
export async function quitProgram(): Promise<void> {
  setState('quit');
  stopPresence?.();
  await post('quit').catch(() => {});
}

/** 'present' while the Windows program serves this page; 'quit' once the person quit it. */
export function usePresence(): State {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => state,
    () => 'unknown',
  );
}

/** For tests: forgets the presence started before. */
export function resetPresenceForTests(): void {
  stopPresence?.();
  stopPresence = null;
  state = 'unknown';
}
