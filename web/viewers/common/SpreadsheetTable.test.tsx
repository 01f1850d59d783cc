import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SpreadsheetTable, columnCap, type SheetPreview } from './SpreadsheetTable';

afterEach(cleanup);

function show(sheets: SheetPreview[], active = 0, onActive = vi.fn()) {
  return render(
    <SpreadsheetTable sheets={sheets} active={active} onActive={onActive} maxRows={200} contentKey="f" zoom={1} setZoom={() => {}} />,
  );
}

const cellsOf = (container: HTMLElement) =>
  Array.from(container.querySelectorAll('.xlsx-table tr'), (tr) => Array.from(tr.querySelectorAll('td'), (td) => td.textContent));

describe('SpreadsheetTable', () => {
  it('while loading: no tabs, the waiting summary and the loading line', () => {
    const { container } = show([]);
    expect(container.querySelector('.data-tabs')).toBeNull();
    expect(container.querySelector('.viewer-meta')?.textContent).toBe('工作表：…');
    expect(container.querySelector('.viewer-loading')?.textContent).toBe('正在加载表格…');
    expect(container.querySelector('.xlsx-table')).toBeNull();
  });

  it('one sheet: no tab strip, summary with the count and the cap, rows kept ragged and literal', () => {
    const rows = [['<b>bold</b>', '', 'c'], ['only'], []];
    const { container } = show([{ name: 'S', rows }]);
    expect(container.querySelector('.data-tabs')).toBeNull();
    expect(container.querySelector('.viewer-meta')?.textContent).toBe('工作表 1 个 · 每表预览前 200 行 · 只读');
    expect(container.querySelector('.doc-scroll-content .data-table-scroll table.xlsx-table > tbody')).not.toBeNull();
    expect(container.querySelector('thead, th')).toBeNull();
    expect(cellsOf(container)).toEqual([['<b>bold</b>', '', 'c'], ['only'], []]);
    expect(container.querySelector('td b')).toBeNull();
    expect(container.querySelector('.viewer-notice')).toBeNull();
  });

  it('a sheet without rows is an empty table', () => {
    const { container } = show([{ name: 'Empty', rows: [] }]);
    expect(container.querySelectorAll('.xlsx-table tr')).toHaveLength(0);
    expect(container.querySelector('.viewer-loading')).toBeNull();
  });

  it('several sheets: tabs in order, the active one selected, a click asks for another', () => {
    const onActive = vi.fn();
    const sheets = [
      { name: 'One', rows: [['1']] },
      { name: '<i>Two</i>', rows: [['2']] },
    ];
    const { container } = show(sheets, 1, onActive);
    const list = screen.getByRole('tablist', { name: '工作表' });
    expect(list.className).toBe('data-tabs');
    const tabs = screen.getAllByRole('tab');
    expect(tabs.map((t) => t.textContent)).toEqual(['One', '<i>Two</i>']);
    expect(tabs.map((t) => t.getAttribute('aria-selected'))).toEqual(['false', 'true']);
    expect(tabs[1].classList.contains('active')).toBe(true);
    expect(tabs[0].classList.contains('active')).toBe(false);
    expect(cellsOf(container)).toEqual([['2']]);
    fireEvent.click(tabs[0]);
    expect(onActive).toHaveBeenCalledWith(0);
    expect(container.querySelector('.viewer-meta')?.textContent).toBe('工作表 2 个 · 每表预览前 200 行 · 只读');
  });

  it.each<[number, number, number | null]>([
    [200, 500, null],
    [200, 501, 500],
    [1, 16384, null],
    [7, 16384, 14285],
    [200, 16384, 500],
  ])('%i rows of %i cells: column cap %s', (rows, width, cap) => {
    expect(columnCap(Array.from({ length: rows }, () => new Array<string>(width).fill('')))).toBe(cap);
  });

  it('a sheet over the cell budget shows its leading columns and says so', () => {
    const rows = Array.from({ length: 4 }, (_, r) => Array.from({ length: 8 }, (_, c) => `${r}:${c}`));
    const { container } = render(
      <SpreadsheetTable sheets={[{ name: 'wide', rows }]} active={0} onActive={() => {}} maxRows={200} contentKey="f" zoom={1} setZoom={() => {}} cellBudget={20} />,
    );
    expect(screen.getByTestId('sheet-columns-cut').textContent).toBe('表格过宽，仅显示前 5 列。');
    expect(cellsOf(container).map((row) => row.length)).toEqual([5, 5, 5, 5]);
    expect(cellsOf(container)[3][4]).toBe('3:4');
  });

  it('switching tabs keeps the zoom; a new content key resets it', () => {
    const sheets = [
      { name: 'A', rows: [['a']] },
      { name: 'B', rows: [['b']] },
    ];
    function Host({ fileKey }: { fileKey: string }) {
      const [zoom, setZoom] = useState(2);
      const [active, setActive] = useState(0);
      return <SpreadsheetTable sheets={sheets} active={active} onActive={setActive} maxRows={200} contentKey={fileKey} zoom={zoom} setZoom={setZoom} />;
    }
    const { container, rerender } = render(<Host fileKey="one" />);
    const zoomOf = () => (container.querySelector('.doc-scroll-content') as HTMLElement).style.getPropertyValue('--doc-zoom');
    expect(zoomOf()).toBe('2');
    fireEvent.click(screen.getByRole('tab', { name: 'B' }));
    expect(cellsOf(container)).toEqual([['b']]);
    expect(zoomOf()).toBe('2');
    rerender(<Host fileKey="two" />);
    expect(zoomOf()).toBe('1');
  });
});
