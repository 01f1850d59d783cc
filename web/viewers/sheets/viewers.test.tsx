import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import ExcelJS from 'exceljs';
import JSZip from 'jszip';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import XlsViewer from './XlsViewer';
import XlsxViewer from './XlsxViewer';
import { SHEET_READ_DEADLINE_MS } from './workbookLimits';
import { expectBrokenOnce, flush, holdRead, makeFile, settle } from '../../src/testing/viewerTesting';

/** A workbook worker that answers only when told to, and remembers being ended. */
class FakeWorker {
  static made: FakeWorker[] = [];
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  posted: unknown[] = [];
  terminated = false;
  constructor() {
    FakeWorker.made.push(this);
  }
  postMessage(message: unknown) {
    this.posted.push(message);
  }
  terminate() {
    this.terminated = true;
  }
  answer(data: unknown) {
    this.onmessage?.({ data } as MessageEvent);
  }
}

// Failures are logged for developers; keep the test output quiet and check the log where it matters.
let warn: MockInstance<typeof console.warn>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  FakeWorker.made = [];
});

const PARSE_FAILED = '无法解析此表格文件（可能已损坏或加密）。';

async function goodXlsx(): Promise<File> {
  const wb = new ExcelJS.Workbook();
  wb.addWorksheet('一').getCell('A1').value = 'hello';
  wb.addWorksheet('二', { state: 'hidden' }).getCell('B2').value = 2;
  return new File([(await wb.xlsx.writeBuffer()) as ArrayBuffer], 'ok.xlsx');
}

describe('spreadsheet viewers', () => {
  it('XLSX: loading line first, then tabs and the first sheet', async () => {
    const { container } = render(<XlsxViewer file={await goodXlsx()} onBroken={vi.fn()} />);
    expect(container.querySelector('.viewer-loading')?.textContent).toBe('正在加载表格…');
    await screen.findByRole('tablist', { name: '工作表' });
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(['一', '二']);
    expect(container.querySelector('.xlsx-table td')?.textContent).toBe('hello');
  });

  it('XLSX: a ZIP the reader cannot load shows the failure once', async () => {
    const zip = new JSZip();
    zip.file('xl/workbook.xml', '<<<');
    const onBroken = vi.fn();
    render(<XlsxViewer file={new File([(await zip.generateAsync({ type: 'uint8array' })) as BlobPart], 'bad.xlsx')} onBroken={onBroken} />);
    await expectBrokenOnce(PARSE_FAILED, onBroken);
    expect(document.querySelector('.xlsx-viewer')).toBeNull();
  });

  it('XLSX: closing while loading shows nothing and reports nothing', async () => {
    const onBroken = vi.fn();
    const file = await goodXlsx();
    const { unmount } = render(<XlsxViewer file={file} onBroken={onBroken} />);
    unmount();
    await settle(300);
    expect(onBroken).not.toHaveBeenCalled();
    expect(warn).not.toHaveBeenCalled();
  });

  it('XLS: a file over 30 MB is refused with the ceiling message, unread', async () => {
    const arrayBuffer = vi.fn();
    const onBroken = vi.fn();
    const big = { name: 'big.xls', size: 31 * 1024 * 1024, lastModified: 0, arrayBuffer } as unknown as File;
    render(<XlsViewer file={big} onBroken={onBroken} />);
    expect((await screen.findByRole('alert')).textContent).toBe(
      '该表格超过安全预览上限（30 MB）。请先拆分，或在桌面应用中另存为更小的文件后再试。',
    );
    expect(onBroken).toHaveBeenCalledTimes(1);
    expect(arrayBuffer).not.toHaveBeenCalled();
  });

  it('XLS: unreadable bytes show the failure once', async () => {
    const onBroken = vi.fn();
    const bytes = new Uint8Array(1024);
    bytes.set([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]);
    render(<XlsViewer file={makeFile(bytes, 'broken.xls')} onBroken={onBroken} />);
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe(PARSE_FAILED));
    expect(onBroken).toHaveBeenCalledTimes(1);
  });

  describe('the read runs in a worker of its own', () => {
    const viewers = [
      ['XLSX', XlsxViewer, 'book.xlsx', 'xlsx'],
      ['XLS', XlsViewer, 'book.xls', 'legacy'],
    ] as const;

    it.each(viewers)('%s: the bytes go to the worker, its rows are shown, and it is ended', async (_label, Viewer, name, format) => {
      vi.stubGlobal('Worker', FakeWorker);
      const { container } = render(<Viewer file={makeFile('bytes', name)} onBroken={vi.fn()} />);
      await waitFor(() => expect(FakeWorker.made[0]?.posted).toHaveLength(1));
      const [worker] = FakeWorker.made;
      const [{ format: sent, bytes }] = worker.posted as Array<{ format: string; bytes: Uint8Array }>;
      expect([sent, new TextDecoder().decode(bytes)]).toEqual([format, 'bytes']);
      worker.answer({ ok: true, value: [{ name: 'S', rows: [['from the worker']] }] });
      await waitFor(() => expect(container.querySelector('.xlsx-table td')?.textContent).toBe('from the worker'));
      expect(worker.terminated).toBe(true);
    });

    it.each(viewers)('%s: a reader that never answers is ended at its deadline and the load fails once', async (_label, Viewer, name) => {
      vi.useFakeTimers({ shouldAdvanceTime: true });
      vi.stubGlobal('Worker', FakeWorker);
      const onBroken = vi.fn();
      render(<Viewer file={makeFile('bytes', name)} onBroken={onBroken} />);
      await waitFor(() => expect(FakeWorker.made[0]?.posted).toHaveLength(1));
      // Real time moves the clock on too; a second's margin keeps that out of the way.
      await act(async () => vi.advanceTimersByTime(SHEET_READ_DEADLINE_MS - 1000));
      expect(onBroken).not.toHaveBeenCalled();
      expect(FakeWorker.made[0].terminated).toBe(false);
      await act(async () => vi.advanceTimersByTime(1000));
      await expectBrokenOnce(PARSE_FAILED, onBroken);
      expect(FakeWorker.made[0].terminated).toBe(true);
    });

    it.each(viewers)('%s: closing the viewer ends its reader, and a late answer shows nothing', async (_label, Viewer, name) => {
      vi.stubGlobal('Worker', FakeWorker);
      const onBroken = vi.fn();
      const { unmount, container } = render(<Viewer file={makeFile('bytes', name)} onBroken={onBroken} />);
      await waitFor(() => expect(FakeWorker.made[0]?.posted).toHaveLength(1));
      unmount();
      const [worker] = FakeWorker.made;
      expect(worker.terminated).toBe(true);
      worker.answer({ ok: true, value: [{ name: 'S', rows: [['late']] }] });
      await flush();
      expect(container.innerHTML).toBe('');
      expect(onBroken).not.toHaveBeenCalled();
    });

    it('closing the viewer while the file is still read ends the reader started for it', async () => {
      vi.stubGlobal('Worker', FakeWorker);
      const file = makeFile('bytes', 'held.xlsx');
      const held = holdRead(file);
      const { unmount } = render(<XlsxViewer file={file} onBroken={vi.fn()} />);
      await waitFor(() => expect(FakeWorker.made).toHaveLength(1));
      unmount();
      await held.release(new ArrayBuffer(4));
      await waitFor(() => expect(FakeWorker.made[0].terminated).toBe(true));
      expect(FakeWorker.made[0].posted).toEqual([]);
    });

    it('a new file ends the reader of the one before', async () => {
      vi.stubGlobal('Worker', FakeWorker);
      const { rerender } = render(<XlsxViewer file={makeFile('one', 'a.xlsx')} onBroken={vi.fn()} />);
      await waitFor(() => expect(FakeWorker.made[0]?.posted).toHaveLength(1));
      rerender(<XlsxViewer file={makeFile('two', 'b.xlsx')} onBroken={vi.fn()} />);
      await waitFor(() => expect(FakeWorker.made).toHaveLength(2));
      expect(FakeWorker.made.map((w) => w.terminated)).toEqual([true, false]);
    });
  });
});
