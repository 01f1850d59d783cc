import { File as NodeFile } from 'node:buffer';
import * as Comlink from 'comlink';
import JSZip from 'jszip';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MAX_ENTRY_UNCOMPRESSED, MAX_TOTAL_UNCOMPRESSED } from '../../shell/kit';
import {
  TEXT_ENTRIES_WARNING,
  TEXT_ENTRY_ENCRYPTED,
  TEXT_ENTRY_METHOD,
  TEXT_TOTAL_REFUSED,
  applyListingLimits,
  entryTooLargeText,
  refusalFor,
  totalWarning,
} from './ArchiveBrowser';
import { ARCHIVE_DAMAGED, ARCHIVE_TIMED_OUT, ARCHIVE_UNSUPPORTED, archiveFailureText, isEmptyArchive, singleFileName } from './ArchiveViewer';
import { treeOrder } from './treeOrder';
import { prepareEntry } from '../common/EntryPreview';
import { compoundFile } from '../../src/testing/compoundFile';
import { ARCHIVE_TIMEOUT_MS, ArchiveCallError, isTimeout, openArchive, withTimeout, type WorkerLike } from './archiveLibrary';
import { comicPages } from './comicPages';
import { ResourceScope } from '../common/resourceScope';
import { ZIP_ENTRY_OVER_LIMIT, isOverLimit, readEntryCapped, type EntryStream } from '../common/readEntryCapped';
import { declaredSize } from './ZipViewer';

async function zipOf(files: Record<string, string | Uint8Array>, compression: 'STORE' | 'DEFLATE' = 'DEFLATE'): Promise<Uint8Array> {
  const zip = new JSZip();
  for (const [name, data] of Object.entries(files)) zip.file(name, data);
  return zip.generateAsync({ type: 'uint8array', compression });
}

/** Rewrites the declared uncompressed size of every central record. */
function declareSize(bytes: Uint8Array, size: number): Uint8Array {
  const out = bytes.slice();
  const view = new DataView(out.buffer);
  for (let o = 0; o + 46 <= out.length; o++) {
    if (view.getUint32(o, true) === 0x02014b50) view.setUint32(o + 24, size, true);
  }
  return out;
}

async function entry(bytes: Uint8Array, name: string) {
  const zip = await JSZip.loadAsync(bytes);
  const found = zip.file(name);
  if (!found) throw new Error(`no ${name}`);
  return found;
}

/** A hand-driven entry stream: emits the given chunks, one per tick, then ends. */
function scriptedEntry(chunks: number[]) {
  const log: string[] = [];
  const handlers: Record<string, (arg?: unknown) => void> = {};
  let paused = false;
  const stream: EntryStream = {
    on(event: string, fn: (arg?: never) => void) {
      handlers[event] = fn as (arg?: unknown) => void;
      return stream;
    },
    resume() {
      (async () => {
        for (const n of chunks) {
          await Promise.resolve();
          if (paused) return;
          log.push(`data ${n}`);
          handlers.data?.(new Uint8Array(n));
        }
        log.push('end');
        handlers.end?.();
      })();
      return stream;
    },
    pause() {
      paused = true;
      log.push('pause');
      return stream;
    },
  } as EntryStream;
  return { entry: { internalStream: () => stream }, log };
}

describe('readEntryCapped', () => {
  const text = 'x'.repeat(5000);

  it.each([
    ['exactly at the cap', 5000, 'ok'],
    ['one byte over the cap', 4999, 'over'],
  ])('%s', async (_label, cap, outcome) => {
    const e = await entry(await zipOf({ 'a.txt': text }), 'a.txt');
    const read = readEntryCapped(e as never, cap);
    if (outcome === 'ok') expect((await read).length).toBe(5000);
    else await expect(read).rejects.toThrow(`${ZIP_ENTRY_OVER_LIMIT} 4.9 KB`);
  });

  it('fails at the first chunk past the cap and keeps nothing from the rest', async () => {
    const { entry: e, log } = scriptedEntry([400, 400, 400, 400]);
    const error = await readEntryCapped(e, 1000).catch((err: unknown) => err);
    expect(isOverLimit(error)).toBe(true);
    // The third chunk crosses the cap: the stream is paused there, the fourth is never asked for.
    expect(log).toEqual(['data 400', 'data 400', 'data 400', 'pause']);
  });

  it('joins chunks in order', async () => {
    const bytes = new Uint8Array(70000).map((_, i) => i % 251);
    const e = await entry(await zipOf({ 'b.bin': bytes }), 'b.bin');
    expect(await readEntryCapped(e as never, MAX_ENTRY_UNCOMPRESSED)).toEqual(bytes);
  });

  it('refuses an entry that produces more than its directory declares', async () => {
    const bytes = declareSize(await zipOf({ 'a.txt': text }), 100);
    const e = await entry(bytes, 'a.txt');
    expect(declaredSize(e)).toBe(100);
    // Either this reader or the library's own length check refuses it; either way it reads as damage.
    const error = await readEntryCapped(e as never, MAX_ENTRY_UNCOMPRESSED, 100).catch((err: unknown) => err);
    expect(error).toBeInstanceOf(Error);
    expect(isOverLimit(error)).toBe(false);
    // Past the cap as well, it is reported as over the limit.
    await expect(readEntryCapped(e as never, 1000, 100)).rejects.toThrow(ZIP_ENTRY_OVER_LIMIT);
  });

  it('passes a stream error on', async () => {
    const bytes = await zipOf({ 'a.txt': text });
    // Corrupt the deflate data right after the local header and its name.
    bytes[30 + 'a.txt'.length] = 0xff;
    bytes[31 + 'a.txt'.length] = 0xff;
    const e = await entry(bytes, 'a.txt');
    await expect(readEntryCapped(e as never, MAX_ENTRY_UNCOMPRESSED, 5000)).rejects.toBeTruthy();
  });

  it('reads a negative declared size as unsigned 32-bit', async () => {
    const e = await entry(declareSize(await zipOf({ 'a.txt': 'x' }), 0x80000010), 'a.txt');
    expect(declaredSize(e)).toBe(0x80000010);
  });
});

describe('comic page order', () => {
  const order = (names: string[]) =>
    comicPages(names.map((name) => ({ name, dir: name.endsWith('/') }))).map((e) => e.name);

  it.each([
    ['numbers by value', ['10.jpg', '2.jpg', '1.jpg'], ['1.jpg', '2.jpg', '10.jpg']],
    ['prefixed numbers', ['page10.jpg', 'page2.jpg', 'page1.jpg'], ['page1.jpg', 'page2.jpg', 'page10.jpg']],
    ['case does not decide', ['b.png', 'A.PNG', 'Cover.PNG'], ['A.PNG', 'b.png', 'Cover.PNG']],
    ['folders are part of the name', ['ch2/1.jpg', 'ch10/1.jpg', 'ch1/2.jpg', 'ch1/10.jpg'], ['ch1/2.jpg', 'ch1/10.jpg', 'ch2/1.jpg', 'ch10/1.jpg']],
    ['non-images and folders skipped', ['info.txt', 'pages/', 'ComicInfo.xml', 'x.webp', 'y.avif', 'z.gif', 'w.bmp', 'v.jpeg'], ['v.jpeg', 'w.bmp', 'x.webp', 'y.avif', 'z.gif']],
    ['nothing to show', ['a.txt', 'b.xml'], []],
  ])('%s', (_label, names, expected) => {
    expect(order(names)).toEqual(expected);
  });
});

describe('listing limits', () => {
  const rows = (n: number, size = 1) => Array.from({ length: n }, (_, i) => ({ path: `f${i}`, size }));

  it('lists 10,000 rows and hides 10,001 behind the entries warning', () => {
    expect(applyListingLimits(rows(10000))).toMatchObject({ entriesWarning: null, sizeWarning: null });
    expect(applyListingLimits(rows(10000)).rows).toHaveLength(10000);
    expect(applyListingLimits(rows(10001))).toEqual({ rows: [], sizeWarning: null, entriesWarning: TEXT_ENTRIES_WARNING });
    expect(TEXT_ENTRIES_WARNING).toBe('压缩包条目过多（超过 10000 个），已停止展开。');
  });

  it('warns above 2 GiB in total, not at it', () => {
    const at = [{ path: 'a', size: MAX_TOTAL_UNCOMPRESSED / 2 }, { path: 'b', size: MAX_TOTAL_UNCOMPRESSED / 2 }];
    expect(applyListingLimits(at).sizeWarning).toBeNull();
    const over = [...at, { path: 'c', size: 1 }];
    expect(applyListingLimits(over).sizeWarning).toBe(totalWarning(MAX_TOTAL_UNCOMPRESSED + 1));
    expect(totalWarning(MAX_TOTAL_UNCOMPRESSED + 1)).toBe(
      '压缩包解压后总量约 2.00 GB，超过安全上限 2.00 GB，已限制包内预览（仍可查看清单）。',
    );
  });

  it.each([
    ['an entry of exactly 512 MiB', { path: 'a', size: MAX_ENTRY_UNCOMPRESSED }, null, null],
    ['one byte more', { path: 'a', size: MAX_ENTRY_UNCOMPRESSED + 1 }, null, entryTooLargeText(MAX_ENTRY_UNCOMPRESSED + 1)],
    ['any entry once the total is over', { path: 'a', size: 1 }, 'warn', TEXT_TOTAL_REFUSED],
    ['an encrypted entry', { path: 'a', size: 1, flag: 'encrypted' as const }, null, TEXT_ENTRY_ENCRYPTED],
    ['an unknown method', { path: 'a', size: 1, flag: 'method' as const }, null, TEXT_ENTRY_METHOD],
  ])('refuses before extracting: %s', (_label, row, warning, expected) => {
    expect(refusalFor(row, warning)).toBe(expected);
  });

  it('words the per-entry refusal with both sizes', () => {
    expect(entryTooLargeText(600 * 1024 * 1024)).toBe(
      '该条目解压后约 600.0 MB，超过单条目上限 512.0 MB，已阻止解压以防内存耗尽。请选择其他条目。',
    );
  });
});

describe('archive library calls', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('takes a result that settles first', async () => {
    await expect(withTimeout(Promise.resolve(7), new AbortController().signal)).resolves.toBe(7);
    await expect(withTimeout(Promise.reject(new Error('bad')), new AbortController().signal)).rejects.toThrow('bad');
  });

  it('gives up after 60 s with the time-out marker', async () => {
    vi.useFakeTimers();
    const pending = withTimeout(new Promise(() => undefined), new AbortController().signal);
    const outcome = pending.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(ARCHIVE_TIMEOUT_MS - 1);
    let settled = false;
    void pending.catch(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const error = await outcome;
    expect(isTimeout(error)).toBe(true);
    expect((error as Error).message).toBe('ARCHIVE_TIMEOUT');
  });

  it('fails with the abort marker when aborted, before or during the call', async () => {
    const before = new AbortController();
    before.abort();
    await expect(withTimeout(new Promise(() => undefined), before.signal)).rejects.toThrow('ARCHIVE_ABORTED');
    const during = new AbortController();
    const pending = withTimeout(new Promise(() => undefined), during.signal);
    during.abort();
    const error = await pending.catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ArchiveCallError);
    expect(isTimeout(error)).toBe(false);
  });

  it.each([
    ['x.tar.gz', 'x'],
    ['X.TGZ', 'X'],
    ['notes.txt.gz', 'notes.txt'],
    ['.gz', ''],
    ['a.bz2', 'a.bz2'],
  ])('names the single file of %s as "%s"', (name, base) => {
    expect(singleFileName(name)).toBe(base);
  });

  it.each([
    [new ArchiveCallError('ARCHIVE_TIMEOUT'), 'a.7z', ARCHIVE_TIMED_OUT],
    [new Error('x'), 'a.RAR', ARCHIVE_UNSUPPORTED],
    [new Error('x'), 'a.tbz2', ARCHIVE_UNSUPPORTED],
    [new Error('x'), 'a.tar', ARCHIVE_DAMAGED],
    [new Error('x'), 'a.tar.gz', ARCHIVE_DAMAGED],
  ])('words a listing failure (%#)', (error, name, text) => {
    expect(archiveFailureText(error, name)).toBe(text);
  });
});

// The worker's side as the library's worker has it: its reader class exposed through
// comlink (the same message format), with the calls this program makes.
class FakeLibraryWorker {
  static files = new Map<string, string>();
  static hang = false;
  constructor(ready: () => void) {
    setTimeout(() => ready(), 0);
  }
  open(file: File, opened: () => void): void {
    void file.text().then((text) => {
      FakeLibraryWorker.files = new Map(text.split(';').map((pair) => pair.split('=') as [string, string]));
      opened();
    });
  }
  listFiles(): Promise<{ path: string; size: number; type: string }[]> | { path: string; size: number; type: string }[] {
    if (FakeLibraryWorker.hang) return new Promise(() => undefined);
    return [...FakeLibraryWorker.files].map(([path, text]) => ({ path, size: text.length, type: 'FILE' }));
  }
  extractSingleFile(path: string): { fileName: string; lastModified: number; fileData: ArrayBuffer } | undefined {
    if (path === 'locked') throw new Error('Passphrase required for this entry');
    const text = FakeLibraryWorker.files.get(path);
    if (text === undefined) return undefined;
    return { fileName: path, lastModified: 5e12, fileData: new TextEncoder().encode(text).buffer };
  }
  hasEncryptedData(): boolean | null {
    return null;
  }
}

/** A worker whose far side runs in this thread; every page-side port is watched. */
function fakeWorker() {
  const { port1, port2 } = new MessageChannel();
  Comlink.expose(FakeLibraryWorker, port2);
  port1.start();
  const worker = {
    terminated: 0,
    addEventListener: port1.addEventListener.bind(port1),
    removeEventListener: port1.removeEventListener.bind(port1),
    postMessage: (message: unknown, transfer: Transferable[]) => port1.postMessage(message, transfer),
    terminate() {
      worker.terminated++;
      port2.close();
    },
  };
  return { worker, port1 };
}

describe('archive worker client', () => {
  // Listeners added on message ports by this program's archive code (the far side's own
  // listeners are comlink's), and which ports it closed.
  const held = new Map<MessagePort, Set<unknown>>();
  const closed = new Set<MessagePort>();
  const proto = MessagePort.prototype as MessagePort;
  const add = proto.addEventListener;
  const remove = proto.removeEventListener;
  const close = proto.close;
  afterEach(() => {
    proto.addEventListener = add;
    proto.removeEventListener = remove;
    proto.close = close;
    held.clear();
    closed.clear();
    FakeLibraryWorker.hang = false;
  });
  function watchPorts() {
    proto.addEventListener = function (this: MessagePort, ...args: Parameters<MessagePort['addEventListener']>) {
      if (args[0] === 'message' && new Error().stack?.includes('archiveLibrary')) {
        if (!held.has(this)) held.set(this, new Set());
        held.get(this)?.add(args[1]);
      }
      return add.apply(this, args);
    } as MessagePort['addEventListener'];
    proto.removeEventListener = function (this: MessagePort, ...args: Parameters<MessagePort['removeEventListener']>) {
      held.get(this)?.delete(args[1]);
      return remove.apply(this, args);
    } as MessagePort['removeEventListener'];
    proto.close = function (this: MessagePort) {
      closed.add(this);
      return close.call(this);
    };
  }
  // Node's own File: the test page's File does not cross a message channel.
  const archiveOf = (entries: string) => new NodeFile([entries], 'a.7z') as unknown as File;

  it('lists and extracts through the worker, and a stopped worker leaves no port listening', async () => {
    watchPorts();
    const { worker, port1 } = fakeWorker();
    const scope = new ResourceScope();
    const archive = await openArchive(archiveOf('a.txt=alpha;dir/b.txt=beta'), scope, new AbortController().signal, () => worker as WorkerLike);
    expect(await archive.list()).toEqual([
      { path: 'a.txt', size: 5, type: 'FILE' },
      { path: 'dir/b.txt', size: 4, type: 'FILE' },
    ]);
    const entry = await archive.extract('dir/b.txt');
    expect([entry.name, new TextDecoder().decode(await entry.arrayBuffer()), entry.lastModified]).toEqual(['dir/b.txt', 'beta', 5e6]);
    await expect(archive.extract('missing')).rejects.toThrow('no entry missing');
    // The worker's own error text reaches the entry's failure wording.
    await expect(archive.extract('locked')).rejects.toThrow(/Passphrase/);
    expect(await archive.hasEncryptedData()).toBeNull();
    // The reader's channel and the two callbacks' channels, besides the worker itself.
    const listened = [...held.keys()].filter((port) => port !== port1);
    expect(listened.length).toBe(3);

    scope.dispose();
    expect(worker.terminated).toBe(1);
    for (const port of listened) {
      expect(held.get(port)?.size).toBe(0);
      expect(closed.has(port)).toBe(true);
    }
    expect(held.get(port1)?.size ?? 0).toBe(0);
    await expect(archive.list()).rejects.toThrow('ARCHIVE_ABORTED');
  });

  it('fails the calls still waiting when the worker is stopped, and sends nothing after', async () => {
    const { worker } = fakeWorker();
    const posted = vi.spyOn(worker, 'postMessage');
    const scope = new ResourceScope();
    const archive = await openArchive(archiveOf('a=1'), scope, new AbortController().signal, () => worker as WorkerLike);
    FakeLibraryWorker.hang = true;
    const waiting = archive.list();
    const sent = posted.mock.calls.length;
    archive.close();
    await expect(waiting).rejects.toThrow('ARCHIVE_ABORTED');
    await expect(archive.extract('a')).rejects.toThrow('ARCHIVE_ABORTED');
    expect(posted.mock.calls.length).toBe(sent);
    expect(worker.terminated).toBe(1);
  });

  it('stops an archive still opening with its scope', async () => {
    const { worker } = fakeWorker();
    const scope = new ResourceScope();
    const controller = new AbortController();
    const opening = openArchive(archiveOf('a=1'), scope, controller.signal, () => worker as WorkerLike);
    controller.abort();
    scope.dispose();
    await expect(opening).rejects.toThrow('ARCHIVE_ABORTED');
    expect(worker.terminated).toBe(1);
  });
});

describe('tree order of an archive listing', () => {
  const order = (entries: Array<[string, string?]>) =>
    treeOrder(entries.map(([path, type = 'FILE']) => ({ path, type }))).map((e) => e.path);

  it.each([
    ['a folder gathers its entries where it first appears', [['d/sub/1.txt'], ['b.txt'], ['d/a.txt']], ['d/sub/1.txt', 'd/a.txt', 'b.txt']],
    ['a folder entry fixes the folder place', [['d/', 'DIR'], ['b.txt'], ['d/x.txt']], ['d/x.txt', 'b.txt']],
    ['folders alone list nothing', [['d/', 'DIR'], ['d/e/', 'DIR']], []],
    ['numeric names first, ascending, as object keys', [['b'], ['10'], ['a'], ['2'], ['02']], ['2', '10', 'b', 'a', '02']],
    ['the same path twice keeps both', [['x'], ['y'], ['x']], ['x', 'x', 'y']],
    ['a file and a folder of one name', [['n'], ['m'], ['n/inner']], ['n', 'n/inner', 'm']],
  ] as Array<[string, Array<[string, string?]>, string[]]>)('%s', (_what, entries, expected) => {
    expect(order(entries)).toEqual(expected);
  });

  it('names that are properties of every object are plain names and touch no prototype', () => {
    const names = ['__proto__/polluted', 'constructor', 'toString', '__proto__', 'hasOwnProperty/x', 'prototype/y'];
    expect(order(names.map((n) => [n]))).toEqual(['__proto__', '__proto__/polluted', 'constructor', 'toString', 'hasOwnProperty/x', 'prototype/y']);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(Object.prototype.hasOwnProperty.call(Object.prototype, 'polluted')).toBe(false);
    expect(typeof ({}).toString).toBe('function');
  });

  it('a very deep path does not exhaust the stack', () => {
    const deep = `${'d/'.repeat(50_000)}leaf`;
    expect(order([[deep], ['top']])).toEqual([deep, 'top']);
  });
});

describe('empty archives', () => {
  const sevenZip = (nextOffset: number, nextSize: number) => {
    const bytes = new Uint8Array(32);
    bytes.set([0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c, 0, 4]);
    const view = new DataView(bytes.buffer);
    view.setBigUint64(12, BigInt(nextOffset), true);
    view.setBigUint64(20, BigInt(nextSize), true);
    return bytes;
  };
  it.each([
    ['a file of no bytes', new Uint8Array(0), true],
    ['a TAR of only its end marker', new Uint8Array(10240), true],
    ['a TAR whose first block has a name', (() => { const b = new Uint8Array(1024); b[0] = 0x61; return b; })(), false],
    ['zeros shorter than a block', new Uint8Array(100), false],
    ['a 7z with no header', sevenZip(0, 0), true],
    ['a 7z with a header', sevenZip(120, 40), false],
    ['a 7z cut short', sevenZip(0, 0).subarray(0, 20), false],
  ])('%s → %s', (_what, head, empty) => {
    expect(isEmptyArchive(head)).toBe(empty);
  });
});

describe('entries are classified by content, as files are', () => {
  it.each([
    ['a workbook named .doc', compoundFile([{ name: 'Workbook' }]), 'dir/report.doc', 'xls'],
    ['a Word document named .xls', compoundFile([{ name: 'WordDocument' }]), 'letter.xls', 'doc'],
    ['a plain text', new TextEncoder().encode('hello'), 'notes.txt', 'text'],
  ] as Array<[string, Uint8Array<ArrayBuffer>, string, string]>)('%s', async (_label, bytes, path, kind) => {
    const entry = await prepareEntry(path, bytes);
    expect([entry.name, entry.kind, entry.file.size]).toEqual([path.split('/').pop(), kind, bytes.length]);
  });

  it('a DOCX package named .zip inside an archive is a DOCX', async () => {
    const bytes = await zipOf({ '[Content_Types].xml': '<Types/>', 'word/document.xml': '<w:document/>' });
    expect((await prepareEntry('a.zip', bytes as Uint8Array<ArrayBuffer>)).kind).toBe('docx');
  });
});
