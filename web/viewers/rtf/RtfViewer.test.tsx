import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { RTF_EMPTY, RTF_FAILED, RtfViewer } from './RtfViewer';
import { expectBrokenOnce, expectEmptyOnce, filled, holdRead, makeFile } from '../../src/testing/viewerTesting';

const MB = 1024 * 1024;
const CEILING_TEXT = '该 RTF 文档超过安全预览上限（60 MB）。请先拆分，或在桌面应用中另存为更小的文件后再试。';

/** Latin-1 source (RTF is 7-bit with \'hh escapes) as a file. */
function rtfFile(source: string, name = 'doc.rtf'): File {
  return makeFile(Uint8Array.from(source, (c) => c.charCodeAt(0)), name);
}

/** A file that claims `size` bytes and records whether it was read. */
function sizedFile(size: number, source = '{\\rtf1\\ansi Big\\par}') {
  const file = makeFile(Uint8Array.from(source, (c) => c.charCodeAt(0)), 'doc.rtf', { size });
  const read = vi.spyOn(file, 'arrayBuffer');
  return { file, read };
}

afterEach(cleanup);

const shown = () => filled('rtf-preview');

describe('RtfViewer', () => {
  test('a file of exactly 60 MB is read and shown', async () => {
    const { file, read } = sizedFile(60 * MB);
    const onBroken = vi.fn();
    render(<RtfViewer file={file} onBroken={onBroken} />);
    expect((await shown()).textContent).toContain('Big');
    expect(read).toHaveBeenCalledTimes(1);
    expect(onBroken).not.toHaveBeenCalled();
  });

  test('one byte over 60 MB is refused with the ceiling text and never read', async () => {
    const { file, read } = sizedFile(60 * MB + 1);
    const onBroken = vi.fn();
    render(<RtfViewer file={file} onBroken={onBroken} />);
    await expectBrokenOnce(CEILING_TEXT, onBroken);
    expect(read).not.toHaveBeenCalled();
    expect(screen.queryByTestId('rtf-preview')).toBeNull();
  });

  test('code page 936 text is decoded', async () => {
    // 中文测试 in GBK.
    const src = "{\\rtf1\\ansi\\ansicpg936\\deff0{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\\f0 \\'d6\\'d0\\'ce\\'c4\\'b2\\'e2\\'ca\\'d4\\par}";
    render(<RtfViewer file={rtfFile(src)} />);
    expect((await shown()).textContent).toContain('中文测试');
  });

  test('HYPERLINK fields: file: becomes text, https opens in a new context', async () => {
    const field = (target: string, text: string) => `{\\field{\\*\\fldinst HYPERLINK "${target}"}{\\fldrslt ${text}}}`;
    const src = `{\\rtf1\\ansi ${field('file:///C:/secret.txt', 'local')} ${field('https://example.com/', 'web')} ${field('notes.rtf', 'relative')}\\par}`;
    render(<RtfViewer file={rtfFile(src)} />);
    const root = await shown();
    const anchors = Array.from(root.querySelectorAll('a'));
    const byText = (t: string) => anchors.find((a) => a.textContent === t)!;
    expect(byText('local').hasAttribute('href')).toBe(false);
    expect(byText('web').getAttribute('href')).toBe('https://example.com/');
    expect(byText('web').getAttribute('target')).toBe('_blank');
    expect(byText('web').getAttribute('rel')).toBe('noopener noreferrer');
    expect(byText('relative').getAttribute('target')).toBe('_blank');
  });

  test.each([
    ['not RTF at all', 'hello, plain text'],
    ['unbalanced groups', '{\\rtf1\\ansi {\\b bold\\par'],
    ['an empty file', ''],
  ])('%s ends in the failure text and one onBroken', async (_label, src) => {
    const onBroken = vi.fn();
    render(<RtfViewer file={rtfFile(src)} onBroken={onBroken} />);
    await expectBrokenOnce(RTF_FAILED, onBroken);
  });

  test.each([
    ['7 bytes', '{\\rtf1}'],
    ['only paragraph marks and spaces', '{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}} \\par \\par   \\tab}'],
    ['only a hidden destination', '{\\rtf1{\\*\\generator Writer;}}'],
  ])('a valid document without content (%s) shows the empty state, not a blank stage', async (_label, src) => {
    const onBroken = vi.fn();
    render(<RtfViewer file={rtfFile(src)} onBroken={onBroken} />);
    await expectEmptyOnce(RTF_EMPTY, onBroken);
    expect(screen.queryByTestId('rtf-preview')).toBeNull();
  });

  test('a document holding only a picture is not empty', async () => {
    render(<RtfViewer file={rtfFile('{\\rtf1 {\\pict\\pngblip 89504e47}}')} />);
    expect((await shown()).querySelector('img')).not.toBeNull();
  });

  test('a render finishing after unmount is dropped silently', async () => {
    const file = rtfFile('{\\rtf1\\ansi Late\\par}');
    const bytes = await file.arrayBuffer();
    const held = holdRead(file);
    const onBroken = vi.fn();
    const view = render(<RtfViewer file={file} onBroken={onBroken} />);
    const content = screen.getByTestId('rtf-preview');
    view.unmount();
    await held.release(bytes);
    expect(content.childElementCount).toBe(0);
    expect(onBroken).not.toHaveBeenCalled();
  });
});
