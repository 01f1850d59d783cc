import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DataViewer } from './DataViewer';
import { DATA_UNREADABLE, TABLE_UNREADABLE } from './dataModel';

const opened: FakeDb[] = [];

class FakeDb {
  closed = 0;
  constructor(readonly bytes: Uint8Array) {
    if (bytes[0] === 0) throw new Error('file is not a database');
    opened.push(this);
  }
  close() {
    this.closed += 1;
  }
}

// The engine stands in for sql.js: what matters here is the viewer's handling of the open database.
vi.mock('./sqliteEngine', () => ({
  loadSqlEngine: async () => ({ Database: FakeDb }),
  listTables: () => ['t1', 'bad', 'empty'],
  previewTable: (_db: FakeDb, table: string) => {
    if (table === 'bad') throw new Error('no such column');
    if (table === 'empty') return { columns: [], rows: [] };
    return { columns: ['id', 'blob', 'big'], rows: [[1n, Uint8Array.from([1, 2, 255]), 9007199254740993n], [2n, null, 'x']] };
  },
}));

afterEach(() => {
  cleanup();
  opened.length = 0;
});

const db = (name: string, first = 1) => new File([Uint8Array.from([first, 2, 3])], name);

describe('DataViewer with a database', () => {
  it('lists the tables, shows the first, switches, and keeps a failed switch local', async () => {
    const onBroken = vi.fn();
    render(<DataViewer file={db('a.sqlite')} onBroken={onBroken} />);
    await screen.findByText('数据库表 3 个 · 预览前 200 行 · 只读');
    const rows = () => Array.from(document.querySelectorAll('.xlsx-table tr'), (tr) => Array.from(tr.children, (c) => c.textContent));
    await waitFor(() => expect(rows()).toEqual([['id', 'blob', 'big'], ['1', '1,2,255', '9007199254740993'], ['2', 'NULL', 'x']]));
    expect(document.querySelector('.data-tabs button.active')?.textContent).toBe('SQLite');

    fireEvent.click(screen.getByRole('button', { name: 'bad' }));
    expect(screen.getByRole('alert').textContent).toBe(TABLE_UNREADABLE);
    expect(document.querySelector('.xlsx-table')).toBeNull();
    expect(screen.getByRole('button', { name: 't1' }).getAttribute('aria-pressed')).toBe('true');
    expect(onBroken).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: 'empty' }));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(document.querySelector('.xlsx-table')).toBeNull();
    expect(screen.getByRole('button', { name: 'empty' }).className).toBe('active');
  });

  it('closes the database when another file replaces it and when the viewer closes', async () => {
    const { rerender, unmount } = render(<DataViewer file={db('a.sqlite')} />);
    await screen.findByRole('button', { name: 't1' });
    rerender(<DataViewer file={db('b.sqlite')} />);
    await waitFor(() => expect(opened).toHaveLength(2));
    expect(opened[0].closed).toBe(1);
    unmount();
    expect(opened.map((d) => d.closed)).toEqual([1, 1]);
  });

  it('an unreadable database fails once with the data text', async () => {
    const onBroken = vi.fn();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(<DataViewer file={db('x.dat', 0)} onBroken={onBroken} />);
    expect((await screen.findByRole('alert')).textContent).toBe(DATA_UNREADABLE);
    expect(onBroken).toHaveBeenCalledTimes(1);
  });

  it('refuses a database over 300 MB before reading it', async () => {
    const file = db('big.sqlite');
    Object.defineProperty(file, 'size', { value: 300 * 1024 * 1024 + 1 });
    render(<DataViewer file={file} />);
    expect((await screen.findByRole('alert')).textContent).toBe('该数据库超过安全预览上限（300 MB）。请先拆分，或在桌面应用中另存为更小的文件后再试。');
    expect(opened).toHaveLength(0);
  });
});
