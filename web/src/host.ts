// Client side of the native host's command bridge. The host injects
// `window.__VELARIX_HOST__` before any page script runs; its absence means
// we are not inside the desktop window.

export interface HostBridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

/**
 * Defined by the desktop host's web-process extension on our top frame: turns a
 * one-time read URL into the file's bytes without the scheme's small chunks.
 */
export type HostReader = (url: string, done: (bytes: ArrayBuffer) => void, fail: (message: string) => void) => void;

declare global {
  interface Window {
    __VELARIX_HOST__?: HostBridge;
    __VELARIX_READ__?: HostReader;
  }
}

export type Platform = 'desktop' | 'mobile' | 'browser';

/**
 * The host's bridge, only as the host defines it: an own property of the window
 * whose `invoke` and `listen` can be called. A document's element named
 * `__VELARIX_HOST__` (which browsers expose on the window through its prototype
 * chain) is neither.
 */
export function hostBridge(): HostBridge | undefined {
  if (typeof window === 'undefined') return undefined;
  const slot = Object.getOwnPropertyDescriptor(window, '__VELARIX_HOST__');
  const bridge = slot?.value as Partial<HostBridge> | null | undefined;
  if (!bridge || typeof bridge.invoke !== 'function' || typeof bridge.listen !== 'function') return undefined;
  return bridge as HostBridge;
}

function requireBridge(): HostBridge {
  const bridge = hostBridge();
  if (!bridge) throw new Error('host bridge unavailable');
  return bridge;
}

interface MobileRuntime {
  Capacitor?: { getPlatform?: () => string };
}

/** Decided afresh at each use: the bridge can only appear, never go away. */
export function currentPlatform(): Platform {
  if (hostBridge()) return 'desktop';
  const runtime = (typeof window === 'undefined' ? undefined : window) as (Window & MobileRuntime) | undefined;
  if (runtime?.Capacitor?.getPlatform?.() === 'android') return 'mobile';
  return 'browser';
}

/** The host's open dialog: a full path, or null when the user cancelled. */
export async function hostOpenDialog(): Promise<string | null> {
  const answer = await requireBridge().invoke('open_dialog', { multiple: false, directory: false });
  return typeof answer === 'string' && answer.length > 0 ? answer : null;
}

/** A host file refused by the size the host reported, before any of its bytes moved. */
export class HostFileTooLarge extends Error {
  constructor(readonly size: number) {
    super(`file of ${size} bytes is over the limit`);
    this.name = 'HostFileTooLarge';
  }
}

/**
 * Whole-file read. The host answers with a one-time URL on the page's own
 * origin and the file's size; a file over `maxBytes` is refused with
 * HostFileTooLarge without fetching it. The host's reader takes the URL when
 * it is there (the desktop window); otherwise the URL is fetched.
 */
export async function hostReadFile(path: string, maxBytes = Number.POSITIVE_INFINITY): Promise<Uint8Array> {
  const answer = (await requireBridge().invoke('read_file', { path })) as { url?: unknown; size?: unknown } | null;
  const url = answer?.url;
  if (typeof url !== 'string') throw new Error('host gave no file address');
  if (typeof answer?.size === 'number' && answer.size > maxBytes) throw new HostFileTooLarge(answer.size);
  const reader = typeof window === 'undefined' ? undefined : window.__VELARIX_READ__;
  if (typeof reader === 'function') {
    const buffer = await new Promise<ArrayBuffer>((resolve, reject) =>
      reader(url, resolve, (message) => reject(new Error(`host read failed (${message})`))),
    );
    return new Uint8Array(buffer);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`host read failed (${response.status})`);
  return new Uint8Array(await response.arrayBuffer());
}

export interface DropPayload {
  paths?: unknown;
  path?: unknown;
}

/** First dropped path of a file-drop payload, or null. */
export function firstDroppedPath(payload: unknown): string | null {
  const p = (payload ?? {}) as DropPayload;
  if (Array.isArray(p.paths) && typeof p.paths[0] === 'string' && p.paths[0]) return p.paths[0];
  if (typeof p.path === 'string' && p.path) return p.path;
  return null;
}

export function onHostFileDrop(handler: (payload: unknown) => void): () => void {
  const bridge = hostBridge();
  if (!bridge) return () => {};
  return bridge.listen('file-drop', handler);
}

/** File object for bytes the host delivered: last path segment, no type, time of creation. */
export function fileFromHost(path: string, bytes: Uint8Array): File {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const name = cut >= 0 ? path.slice(cut + 1) : path;
  return new File([bytes as BlobPart], name, { lastModified: Date.now() });
}
