import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { limitMessage } from '../../shell/limits';
import CsvViewer from './CsvViewer';

afterEach(cleanup);

/** A file that says it has `size` bytes, whatever it holds: no test needs a real gigabyte. */
function sized(name: string, size: number): File {
  const file = new File(['a,b\n'], name);
  Object.defineProperty(file, 'size', { value: size });
  return file;
}

describe('CsvViewer', () => {
  it('refuses a 1 GB file by its size, before reading a byte', async () => {
    const onBroken = vi.fn();
    const file = sized('huge.csv', 1024 * 1024 * 1024);
    const read = vi.spyOn(file, 'slice');
    render(<CsvViewer file={file} onBroken={onBroken} />);
    expect(await screen.findByRole('alert')).toHaveProperty('textContent', limitMessage('该表格', 500));
    expect(onBroken).toHaveBeenCalledTimes(1);
    expect(read).not.toHaveBeenCalled();
  });

  it('shows the header row, column letters and row numbers, and switches to plain text', async () => {
    const file = new File(['城市,人口\n杭州,1200\n北京,2100\n'], 'c.csv');
    Object.defineProperty(file, 'stream', { value: () => new Response('城市,人口\n杭州,1200\n北京,2100\n').body });
    render(<CsvViewer file={file} />);
    const header = await screen.findByTestId('sheet-header');
    expect(Array.from(header.querySelectorAll('th'), (th) => th.textContent)).toEqual(['1', '城市', '人口']);
    const letters = Array.from(document.querySelectorAll('.sheet-letters th'), (th) => th.textContent);
    expect(letters).toEqual(['', 'A', 'B']);
    const rows = Array.from(document.querySelectorAll('.xlsx-table tbody tr'), (tr) => Array.from(tr.children, (c) => c.textContent));
    expect(rows).toEqual([
      ['2', '杭州', '1200'],
      ['3', '北京', '2100'],
    ]);
    expect(screen.getByTestId('csv-delimiter').textContent).toBe('分隔符：逗号');
    fireEvent.click(screen.getByTestId('csv-plain-view'));
    expect(await screen.findByTestId('text-viewer')).toBeTruthy();
  });
});
