import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DataViewer, GENERATED_MARK } from './DataViewer';
import { DATA_UNREADABLE, PARQUET_ENCRYPTED, SQLITE_ENCRYPTED, TABLE_UNREADABLE } from './dataModel';
import type { TableView } from './sqlitePreview';

// The session stands in for the engine's worker: what matters here is the viewer's handling of it.
const engine = vi.hoisted(() => ({
  sessions: [] as Array<{ closed: number }>,
  open: async (): Promise<string[]> => ['t1', 'bad', 'empty', 'gen'],
  preview: async (table: string): Promise<TableView> => {
    if (table === 'bad') throw new Error('no such column');
    if (table === 'empty') return { columns: [], generated: [], rows: [] };
    if (table === 'gen') return { columns: ['a', 'b'], generated: [false, true], rows: [['1', '']] };
    return { columns: ['id', 'blob', 'big'], generated: [false, false, false], rows: [['1', '1,2,255', '9007199254740993'], ['2', 'NULL', 'x']] };
  },
}));
vi.mock('./sqliteSession', async (importOriginal) => {
  const real = await importOriginal<typeof import('./sqliteSession')>();
  class SqliteSession {
    closed = 0;
    constructor() {
      engine.sessions.push(this);
    }
    open() {
      return engine.open();
    }
    preview(table: string) {
      return engine.preview(table);
    }
    close() {
      this.closed += 1;
    }
  }
  return { ...real, SqliteSession };
});

const parquet = vi.hoisted(() => ({ read: vi.fn<() => Promise<Map<string, unknown[]>>>() }));
vi.mock('./readParquet', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./readParquet')>()),
  readParquet: parquet.read,
}));

beforeEach(() => {
  engine.open = async () => ['t1', 'bad', 'empty', 'gen'];
  parquet.read.mockReset();
  parquet.read.mockResolvedValue(new Map([['k', [1, 2]]]));
});
afterEach(() => {
  cleanup();
  engine.sessions.length = 0;
  vi.restoreAllMocks();
});

const SQLITE_HEAD = Array.from('SQLite format 3\0', (c) => c.charCodeAt(0));
const db = (name: string, bytes: number[] = SQLITE_HEAD) => new File([Uint8Array.from(bytes)], name);
const rows = () => Array.from(document.querySelectorAll('.xlsx-table tr'), (tr) => Array.from(tr.children, (c) => c.textContent));

/** Bytes that look like ciphertext, the same on every run. */
function noise(length: number): number[] {
  const out: number[] = [];
  let x = 0x2545f491;
  for (let i = 0; i < length; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    out.push(x & 0xff);
  }
  return out;
}

describe('DataViewer with a database', () => {
  it('lists the tables, shows the first, switches, and keeps a failed switch local', async () => {
    const onBroken = vi.fn();
    render(<DataViewer file={db('a.sqlite')} onBroken={onBroken} />);
    await screen.findByText('数据库表 4 个 · 预览前 200 行 · 只读');
    await waitFor(() => expect(rows()).toEqual([['id', 'blob', 'big'], ['1', '1,2,255', '9007199254740993'], ['2', 'NULL', 'x']]));
    expect(document.querySelector('.data-tabs button.active')?.textContent).toBe('SQLite');

    vi.spyOn(console, 'error').mockImplementation(() => {});
    fireEvent.click(screen.getByRole('button', { name: 'bad' }));
    expect((await screen.findByRole('alert')).textContent).toBe(TABLE_UNREADABLE);
    expect(document.querySelector('.xlsx-table')).toBeNull();
    expect(screen.getByRole('button', { name: 't1' }).getAttribute('aria-pressed')).toBe('true');
    expect(onBroken).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: 'empty' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'empty' }).className).toBe('active'));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(document.querySelector('.xlsx-table')).toBeNull();
  });

  it('names a generated column in the header, marked, with its cells left empty', async () => {
    render(<DataViewer file={db('a.sqlite')} />);
    await screen.findByRole('button', { name: 'gen' });
    fireEvent.click(screen.getByRole('button', { name: 'gen' }));
    await waitFor(() => expect(rows()).toEqual([['a', `b${GENERATED_MARK}`], ['1', '']]));
    expect(document.querySelector('th.data-generated')?.getAttribute('title')).toBeTruthy();
  });

  it('shows only the last of two quick switches', async () => {
    let release!: () => void;
    const slow = engine.preview;
    engine.preview = (table) => (table === 'empty' ? new Promise((r) => (release = () => r({ columns: ['late'], generated: [false], rows: [['x']] }))) : slow(table));
    render(<DataViewer file={db('a.sqlite')} />);
    await screen.findByRole('button', { name: 'gen' });
    fireEvent.click(screen.getByRole('button', { name: 'empty' }));
    expect(await screen.findByText('正在读取数据表…')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'gen' }));
    await waitFor(() => expect(rows()[0]).toEqual(['a', `b${GENERATED_MARK}`]));
    release();
    await new Promise((r) => setTimeout(r, 10));
    expect(rows()[0]).toEqual(['a', `b${GENERATED_MARK}`]);
    engine.preview = slow;
  });

  it('ends the session when another file replaces it and when the viewer closes', async () => {
    const { rerender, unmount } = render(<DataViewer file={db('a.sqlite')} />);
    await screen.findByRole('button', { name: 't1' });
    rerender(<DataViewer file={db('b.sqlite')} />);
    await waitFor(() => expect(engine.sessions).toHaveLength(2));
    expect(engine.sessions[0].closed).toBe(1);
    unmount();
    expect(engine.sessions.map((s) => s.closed)).toEqual([1, 1]);
  });

  it.each([
    ['an unreadable database', () => (engine.open = () => Promise.reject(new Error('file is not a database'))), db('x.db', [1, 2, 3]), DATA_UNREADABLE, 1],
    ['an encrypted database (SQLCipher): no engine is started', () => undefined, db('keys.db', noise(4096)), SQLITE_ENCRYPTED, 0],
  ])('%s fails once with its text', async (_label, arrange, file, text, sessions) => {
    arrange();
    const onBroken = vi.fn();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(<DataViewer file={file} onBroken={onBroken} />);
    expect((await screen.findByRole('alert')).textContent).toBe(text);
    expect(onBroken).toHaveBeenCalledTimes(1);
    expect(engine.sessions).toHaveLength(sessions);
  });

  it('refuses a database over 300 MB before reading it', async () => {
    const file = db('big.sqlite');
    Object.defineProperty(file, 'size', { value: 300 * 1024 * 1024 + 1 });
    render(<DataViewer file={file} />);
    expect((await screen.findByRole('alert')).textContent).toBe('该数据库超过安全预览上限（300 MB）。请先拆分，或在桌面应用中另存为更小的文件后再试。');
    expect(engine.sessions).toHaveLength(0);
  });
});

describe('DataViewer with a Parquet file', () => {
  const PAR1 = [0x50, 0x41, 0x52, 0x31, 0x15, 0];

  it('reads Parquet by its magic, whatever the name', async () => {
    render(<DataViewer file={db('x.dat', PAR1)} />);
    await waitFor(() => expect(rows()).toEqual([['k'], ['1'], ['2']]));
    expect(document.querySelector('.data-tabs button.active')?.textContent).toBe('Parquet');
    expect(engine.sessions).toHaveLength(0);
  });

  it('a Parquet file named otherwise meets the Parquet ceiling', async () => {
    const file = db('x.dat', PAR1);
    Object.defineProperty(file, 'size', { value: 250 * 1024 * 1024 });
    render(<DataViewer file={file} />);
    expect((await screen.findByRole('alert')).textContent).toBe('该 Parquet 文件超过安全预览上限（200 MB）。请先拆分，或在桌面应用中另存为更小的文件后再试。');
    expect(parquet.read).not.toHaveBeenCalled();
  });

  it.each([
    ['an encrypted footer (PARE)', [0x50, 0x41, 0x52, 0x45, 0x15, 0], () => undefined, PARQUET_ENCRYPTED],
    ['encrypted columns under a plain footer', PAR1, async () => {
      const { ParquetEncrypted } = await import('./readParquet');
      parquet.read.mockRejectedValue(new ParquetEncrypted('columns'));
    }, PARQUET_ENCRYPTED],
    ['row groups that inflate past the budget', PAR1, async () => {
      const { ParquetTooLarge } = await import('./readParquet');
      parquet.read.mockRejectedValue(new ParquetTooLarge('big', 2147483749));
    }, '该 Parquet 文件解压后约 2.00 GB，超过安全上限（512.0 MB），已停止读取。'],
  ])('%s says so', async (_label, bytes, arrange, text) => {
    await arrange();
    const onBroken = vi.fn();
    render(<DataViewer file={db('t.parquet', bytes)} onBroken={onBroken} />);
    expect((await screen.findByRole('alert')).textContent).toBe(text);
    expect(onBroken).toHaveBeenCalledTimes(1);
  });
});
