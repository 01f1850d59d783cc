import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import JSZip from 'jszip';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ZipViewer } from './ZipViewer';
import { TEXT_ENTRY_ENCRYPTED, TEXT_ENTRY_METHOD, TEXT_TOTAL_REFUSED } from './ArchiveBrowser';

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function zipFile(name: string, files: Record<string, string | Uint8Array | null>, patch?: (z: Uint8Array) => void) {
  const zip = new JSZip();
  for (const [path, data] of Object.entries(files)) {
    if (data === null) zip.folder(path);
    else zip.file(path, data);
  }
  const bytes = await zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
  patch?.(bytes);
  return new File([bytes as Uint8Array<ArrayBuffer>], name);
}

/** Applies `fn` to every central directory record (offset of the record). */
function eachCentral(z: Uint8Array, fn: (view: DataView, at: number) => void) {
  const view = new DataView(z.buffer, z.byteOffset, z.byteLength);
  for (let o = 0; o + 46 <= z.length; o++) if (view.getUint32(o, true) === 0x02014b50) fn(view, o);
}

function eachLocal(z: Uint8Array, fn: (view: DataView, at: number) => void) {
  const view = new DataView(z.buffer, z.byteOffset, z.byteLength);
  for (let o = 0; o + 30 <= z.length; o++) if (view.getUint32(o, true) === 0x04034b50) fn(view, o);
}

const label = () => document.querySelector('.zip-collapse-label')?.textContent;
const names = () => [...document.querySelectorAll('.zip-entry-name')].map((e) => e.textContent);
const slot = () => screen.getAllByTestId('zip-preview-slot')[0];
const clickEntry = (name: string) => fireEvent.click(screen.getByText(name).closest('button')!);

describe('ZipViewer', () => {
  it('lists the files in directory order, folders left out, with sizes in KB', async () => {
    const file = await zipFile('a.zip', { 'b.txt': 'x'.repeat(12600), 'dir/': null, 'dir/a.bin': new Uint8Array(10), 'c.md': '' });
    render(<ZipViewer file={file} />);
    await screen.findByTestId('zip-list');
    expect(names()).toEqual(['b.txt', 'dir/a.bin', 'c.md']);
    expect([...document.querySelectorAll('.zip-size')].map((e) => e.textContent)).toEqual(['(12.3 KB)', '(0.0 KB)', '(0.0 KB)']);
    expect(label()).toBe('共 3 个文件 · 点击文件可预览');
    expect(document.querySelector('.zip-collapse-cta')?.textContent).toBe('收起列表');
    expect(slot().textContent).toBe('点击上方文件，在此预览文件内容');
  });

  it('previews an entry below the list, collapses the list, and the bar reopens it', async () => {
    const file = await zipFile('a.zip', { 'notes/readme.txt': 'hello archive', 'blob.bin': new Uint8Array([0, 1, 2, 0xff]) });
    render(<ZipViewer file={file} />);
    await screen.findByTestId('zip-list');
    clickEntry('blob.bin');
    await within(slot()).findByText('该格式暂不支持包内预览');
    expect(label()).toBe('共 2 个文件 · 当前：blob.bin');
    expect(screen.queryByTestId('zip-list')).toBeNull();
    expect(document.querySelector('.zip-collapse-cta')?.textContent).toBe('▼ 展开列表');
    // No zoom toolbar of its own while an entry is shown.
    expect(document.querySelector('.zip-viewer > .zoom-toolbar')).toBeNull();
    fireEvent.click(document.querySelector('.zip-collapse-bar')!);
    expect(label()).toBe('共 2 个文件 · 查看：blob.bin');
    clickEntry('notes/readme.txt');
    await waitFor(() => expect(label()).toBe('共 2 个文件 · 当前：readme.txt'));
    await within(slot()).findByTestId('text-viewer');
  });

  it('opens a ZIP inside the ZIP as a nested listing', async () => {
    const inner = await zipFile('inner.zip', { 'deep.txt': 'deep' });
    const outer = await zipFile('outer.zip', { 'inner.zip': new Uint8Array(await inner.arrayBuffer()) });
    render(<ZipViewer file={outer} />);
    await screen.findByTestId('zip-list');
    clickEntry('inner.zip');
    await waitFor(() => expect(within(slot()).queryByText('deep.txt')).not.toBeNull());
    expect(within(slot()).getByText('共 1 个文件 · 点击文件可预览')).toBeTruthy();
  });

  it('shows only the entry chosen last when two are clicked in quick succession', async () => {
    const file = await zipFile('a.zip', { 'first.bin': new Uint8Array(200000), 'second.bin': new Uint8Array([0, 0xff]) });
    render(<ZipViewer file={file} />);
    await screen.findByTestId('zip-list');
    clickEntry('first.bin');
    clickEntry('second.bin');
    await waitFor(() => expect(label()).toBe('共 2 个文件 · 当前：second.bin'));
    await act(async () => new Promise((r) => setTimeout(r, 50)));
    expect(label()).toBe('共 2 个文件 · 当前：second.bin');
  });

  it('fails once with its text on an archive it cannot read', async () => {
    const onBroken = vi.fn();
    const bytes = new Uint8Array([0x50, 0x4b, 0x03, 0x04, 1, 2, 3, 4, 5, 6]);
    render(<ZipViewer file={new File([bytes], 'bad.zip')} onBroken={onBroken} />);
    expect((await screen.findByRole('alert')).textContent).toBe('无法解析此压缩包。');
    expect(onBroken).toHaveBeenCalledTimes(1);
    expect(screen.queryByTestId('zip-list')).toBeNull();
  });

  it('lists an archive with encrypted entries, marks them, and refuses them with a clear message', async () => {
    const file = await zipFile('secret.zip', { 'open.txt': 'visible', 'secret.txt': 'hidden' }, (z) => {
      eachCentral(z, (v, at) => v.setUint16(at + 8, v.getUint16(at + 8, true) | (z[at + 46] === 0x73 ? 1 : 0), true));
      eachLocal(z, (v, at) => v.setUint16(at + 6, v.getUint16(at + 6, true) | (z[at + 30] === 0x73 ? 1 : 0), true));
    });
    const onBroken = vi.fn();
    render(<ZipViewer file={file} onBroken={onBroken} />);
    await screen.findByTestId('zip-list');
    expect(names()).toEqual(['open.txt', 'secret.txt']);
    expect([...document.querySelectorAll('.zip-entry-flag')].map((e) => e.textContent)).toEqual(['已加密']);
    clickEntry('secret.txt');
    expect((await within(slot()).findByRole('alert')).textContent).toBe(TEXT_ENTRY_ENCRYPTED);
    expect(screen.getByTestId('zip-list')).toBeTruthy();
    // The readable neighbour still opens.
    clickEntry('open.txt');
    await within(slot()).findByTestId('text-viewer');
    expect(onBroken).not.toHaveBeenCalled();
  });

  it('marks an entry with an unknown compression method', async () => {
    const file = await zipFile('lzma.zip', { 'a.txt': 'aaaa', 'b.txt': 'bbbb' }, (z) => {
      eachCentral(z, (v, at) => z[at + 46] === 0x62 && v.setUint16(at + 10, 14, true));
      eachLocal(z, (v, at) => z[at + 30] === 0x62 && v.setUint16(at + 8, 14, true));
    });
    render(<ZipViewer file={file} />);
    await screen.findByTestId('zip-list');
    clickEntry('b.txt');
    expect((await within(slot()).findByRole('alert')).textContent).toBe(TEXT_ENTRY_METHOD);
  });

  it('lists everything but refuses previews once the declared total passes 2 GiB', async () => {
    const file = await zipFile('big.zip', { 'a.txt': 'a', 'b.txt': 'b', 'c.txt': 'c' }, (z) => {
      eachCentral(z, (v, at) => v.setUint32(at + 24, 0x30000000, true));
    });
    render(<ZipViewer file={file} />);
    expect((await screen.findByTestId('archive-size-warning')).textContent).toBe(
      '压缩包解压后总量约 2.25 GB，超过安全上限 2.00 GB，已限制包内预览（仍可查看清单）。',
    );
    expect(names()).toHaveLength(3);
    clickEntry('a.txt');
    expect((await within(slot()).findByRole('alert')).textContent).toBe(TEXT_TOTAL_REFUSED);
  });

  it('stops at 10,001 files: the entries warning, a count of 0 and no list', async () => {
    const files: Record<string, string> = {};
    for (let i = 0; i <= 10000; i++) files[`f${i}.txt`] = '';
    const onBroken = vi.fn();
    render(<ZipViewer file={await zipFile('many.zip', files)} onBroken={onBroken} />);
    expect((await screen.findByTestId('archive-entries-warning')).textContent).toBe('压缩包条目过多（超过 10000 个），已停止展开。');
    expect(label()).toBe('共 0 个文件 · 点击文件可预览');
    expect(screen.queryByTestId('zip-list')).toBeNull();
    expect(onBroken).not.toHaveBeenCalled();
  }, 30000);
});
