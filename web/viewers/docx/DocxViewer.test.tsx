import { cleanup, render, screen, waitFor } from '@testing-library/react';
import JSZip from 'jszip';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { DOCX_FAILED, DocxViewer } from './DocxViewer';
import { linkedResources, makeDocx, sectionsAndBreaks, sectPr } from './fixtures/makeDocx.mjs';
import { expectBrokenOnce, holdRead, makeFile, settle } from '../../src/testing/viewerTesting';

const parseSpy = vi.hoisted(() => ({ calls: 0 }));
vi.mock('docx-preview', async (importOriginal) => {
  const lib = await importOriginal<typeof import('docx-preview')>();
  return {
    ...lib,
    parseAsync: (...args: Parameters<typeof lib.parseAsync>) => {
      parseSpy.calls += 1;
      return lib.parseAsync(...args);
    },
  };
});

let created: string[];
let revoked: Set<string>;
beforeEach(() => {
  parseSpy.calls = 0;
  created = [];
  revoked = new Set();
  let n = 0;
  // jsdom has no object URLs.
  URL.createObjectURL = vi.fn(() => {
    const url = `blob:test/${++n}`;
    created.push(url);
    return url;
  });
  URL.revokeObjectURL = vi.fn((url: string) => void revoked.add(url));
  // jsdom does no SVG layout; the library measures VML shapes.
  (SVGElement.prototype as unknown as { getBBox: () => DOMRect }).getBBox = () => new DOMRect();
});
afterEach(cleanup);

const docxFile = (bytes: Uint8Array, name = 'a.docx') => makeFile(bytes, name);

async function rendered(): Promise<HTMLElement> {
  const el = screen.getByTestId('docx-preview');
  await waitFor(() => expect(el.querySelector('section.docx article')?.childNodes.length).toBeGreaterThan(0));
  // Let the progressive appends finish.
  await waitFor(() => expect(screen.queryByText('正在解析文件…')).toBeNull());
  await settle(50);
  return el;
}

/** Sets the declared uncompressed size of every central-directory entry. */
function declareHuge(bytes: Uint8Array): Uint8Array {
  const out = bytes.slice();
  const view = new DataView(out.buffer);
  for (let i = 0; i + 46 <= out.length; i++) {
    if (view.getUint32(i, true) === 0x02014b50) view.setUint32(i + 24, 600 * 1024 * 1024, true);
  }
  return out;
}

describe('DocxViewer', () => {
  test('one page box per section; page breaks do not split it', async () => {
    render(<DocxViewer file={docxFile(await sectionsAndBreaks())} />);
    const root = await rendered();
    const sections = root.querySelectorAll('.docx-wrapper > section.docx');
    expect(sections).toHaveLength(2);
    expect(sections[0].textContent).toContain('Before break');
    expect(sections[0].textContent).toContain('Styled new page');
    expect(sections[1].textContent).toContain('Epsilon');
    // No page width or height from the document.
    for (const s of Array.from(sections)) {
      expect((s as HTMLElement).style.width).toBe('');
      expect((s as HTMLElement).style.minHeight).toBe('');
    }
  });

  test('remote pictures get no source, links follow the link rule, object URLs are released on unmount', async () => {
    const view = render(<DocxViewer file={docxFile(await linkedResources())} />);
    const root = await rendered();
    const sources = Array.from(root.querySelectorAll('img')).map((i) => i.getAttribute('src'));
    expect(sources.filter((s) => s !== null)).toEqual(created.slice(0, 1));
    expect(root.querySelector('svg image')?.getAttribute('href') ?? null).toBeNull();
    const link = (t: string) => Array.from(root.querySelectorAll('a')).find((a) => a.textContent === t)!;
    expect(link('web link').getAttribute('target')).toBe('_blank');
    expect(link('file link').hasAttribute('href')).toBe(false);
    expect(link('script link').hasAttribute('href')).toBe(false);
    expect(link('jump').getAttribute('href')).toBe('#target');
    expect(created.length).toBeGreaterThan(0);
    view.unmount();
    expect(created.every((u) => revoked.has(u))).toBe(true);
  });

  test('a package declaring too much unpacked data is refused before parsing, with the generic text', async () => {
    const onBroken = vi.fn();
    render(<DocxViewer file={docxFile(declareHuge(await sectionsAndBreaks()))} onBroken={onBroken} />);
    await expectBrokenOnce(DOCX_FAILED, onBroken);
    expect(parseSpy.calls).toBe(0);
  });

  test.each([
    ['garbage', async () => new TextEncoder().encode('not a zip at all')],
    ['an empty file', async () => new Uint8Array(0)],
    ['a ZIP without a document part', async () => new JSZip().file('word/x.txt', 'x').generateAsync({ type: 'uint8array' })],
    ['broken XML', async () => makeDocx({ body: '<w:p><w:r><w:t>unclosed' })],
  ])('%s ends in the one failure text and one onBroken', async (_label, make) => {
    const onBroken = vi.fn();
    render(<DocxViewer file={docxFile(await make())} onBroken={onBroken} />);
    await expectBrokenOnce(DOCX_FAILED, onBroken);
  });

  test('an empty body shows one blank page, not a failure', async () => {
    const onBroken = vi.fn();
    render(<DocxViewer file={docxFile(await makeDocx({ body: sectPr() }))} onBroken={onBroken} />);
    const preview = screen.getByTestId('docx-preview');
    await waitFor(() => expect(preview.querySelector('.docx-wrapper[data-empty] > section.docx')).not.toBeNull());
    expect(screen.queryByRole('alert')).toBeNull();
    expect(onBroken).not.toHaveBeenCalled();
  });

  test('without onBroken a failure only shows the text', async () => {
    render(<DocxViewer file={docxFile(new Uint8Array([1, 2, 3]))} />);
    expect((await screen.findByRole('alert')).textContent).toBe(DOCX_FAILED);
  });

  test('a render finishing after unmount is dropped and its object URLs released', async () => {
    const bytes = await linkedResources();
    const file = docxFile(bytes);
    const held = holdRead(file);
    const onBroken = vi.fn();
    const view = render(<DocxViewer file={file} onBroken={onBroken} />);
    const content = screen.getByTestId('docx-preview');
    view.unmount();
    await held.release(bytes.slice().buffer);
    await settle(300);
    expect(content.childNodes.length).toBe(0);
    expect(onBroken).not.toHaveBeenCalled();
    expect(created.every((u) => revoked.has(u))).toBe(true);
  });
});
