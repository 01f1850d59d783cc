// @vitest-environment node
import JSZip from 'jszip';
import { describe, expect, it } from 'vitest';
import { compoundFile } from '../src/testing/compoundFile';
import { classifyFile, MAX_OPEN_BYTES, TEXT_READ_FAILED, TEXT_TOO_LARGE, TEXT_UNSUPPORTED } from './openFlow';

/** A File whose reported size is chosen freely; reading it is never needed for the size rule. */
function sizedFile(size: number, name = 'x.txt'): File {
  const file = new File(['hello'], name);
  Object.defineProperty(file, 'size', { value: size });
  return file;
}

const always = () => true;

async function zipBytes(entries: Record<string, string>): Promise<ArrayBuffer> {
  const zip = new JSZip();
  for (const [name, text] of Object.entries(entries)) zip.file(name, text);
  return zip.generateAsync({ type: 'arraybuffer' });
}

/**
 * Runs `hook` on every read of `file` (whole or sliced) that covers position
 * `from` (counted from the end when negative);
 * `hook` may throw to make that read fail.
 */
function onRead(file: File, hook: () => void, from = 0): File {
  const read = file.arrayBuffer.bind(file);
  file.arrayBuffer = async () => {
    const buffer = await read();
    hook();
    return buffer;
  };
  const slice = file.slice.bind(file);
  file.slice = (start?: number, end?: number, type?: string) => {
    const part = slice(start, end, type);
    const at = from < 0 ? file.size + from : from;
    const begin = start === undefined ? 0 : start < 0 ? Math.max(0, file.size + start) : start;
    const stop = end === undefined ? file.size : end < 0 ? file.size + end : Math.min(end, file.size);
    if (begin <= at && at < Math.max(stop, begin + 1)) {
      const readPart = part.arrayBuffer.bind(part);
      part.arrayBuffer = async () => {
        const buffer = await readPart();
        hook();
        return buffer;
      };
    }
    return part;
  };
  return file;
}

const vanish = () => {
  throw new Error('vanished');
};

describe('classifyFile', () => {
  it.each([
    [MAX_OPEN_BYTES, 'opened'],
    [MAX_OPEN_BYTES + 1, 'error'],
  ])('size %i gives %s', async (size, status) => {
    const outcome = await classifyFile(sizedFile(size), always);
    expect(outcome.status).toBe(status);
    if (outcome.status === 'error') expect(outcome.message).toBe(TEXT_TOO_LARGE);
  });

  it('maps a text file to the text viewer', async () => {
    const outcome = await classifyFile(new File(['print(1)'], 'a.py'), always);
    expect(outcome).toMatchObject({ status: 'opened', kind: 'text', viewer: 'TextViewer' });
  });

  it('refuses an unknown kind with the unsupported text', async () => {
    const outcome = await classifyFile(new File([new Uint8Array([0, 0, 0])], 'README'), always);
    expect(outcome).toEqual({ status: 'error', message: TEXT_UNSUPPORTED });
  });

  it('hands a ZIP the library cannot open to the ZIP viewer: the bytes were read, a retry cannot help', async () => {
    const bytes = new Uint8Array([0x50, 0x4b, 0x03, 0x04, 1, 2, 3, 4, 5, 6]);
    const outcome = await classifyFile(new File([bytes], 'broken.zip'), always);
    expect(outcome).toMatchObject({ status: 'opened', kind: 'zip', viewer: 'ZipViewer' });
  });

  it.each<[string, () => Promise<BlobPart>, string, string]>([
    ['an Excel workbook named .doc', async () => compoundFile([{ name: 'Workbook' }]), 'report.doc', 'XlsViewer'],
    ['a Word document named .xls', async () => compoundFile([{ name: 'WordDocument' }, { name: '1Table' }]), 'sheet.xls', 'DocViewer'],
    ['a Word document named .ppt', async () => compoundFile([{ name: 'WordDocument' }]), 'deck.ppt', 'DocViewer'],
    ['a presentation without extension', async () => compoundFile([{ name: 'PowerPoint Document' }]), 'slides', 'PptViewer'],
    ['a line of text named .xls', async () => 'Attachment f:\\x.xls not found!', 'too_small.xls', 'XlsViewer'],
    ['a DOCX named .ods', async () => zipBytes({ 'word/document.xml': '' }), 'a.ods', 'DocxViewer'],
    ['a DOCX named .cbz', async () => zipBytes({ 'word/document.xml': '' }), 'a.cbz', 'DocxViewer'],
    ['a plain ZIP named .cbz', async () => zipBytes({ 'p1.png': '' }), 'a.cbz', 'CbzViewer'],
    ['a plain ZIP named .xlsb', async () => zipBytes({ 'a.txt': '' }), 'a.xlsb', 'XlsViewer'],
    ['a PPTX cut off before its directory', async () => (await zipBytes({ 'ppt/presentation.xml': '<p/>' })).slice(0, 60), 'deck.pptx', 'PptxViewer'],
    ['a ZIP cut off before its directory', async () => (await zipBytes({ 'ppt/presentation.xml': '<p/>' })).slice(0, 60), 'deck.zip', 'ZipViewer'],
    ['an XLSX named .docx', async () => zipBytes({ '[Content_Types].xml': '<Types><Override ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>', 'xl/workbook.xml': '' }), 'a.docx', 'XlsxViewer'],
  ])('content before the extension: %s opens in %s', async (_label, make, name, viewer) => {
    expect(await classifyFile(new File([await make()], name), always)).toMatchObject({ status: 'opened', viewer });
  });

  it('reports a failing read as a read failure', async () => {
    const file = onRead(new File(['x'], 'gone.txt'), vanish);
    expect(await classifyFile(file, always)).toEqual({ status: 'error', message: TEXT_READ_FAILED });
  });

  it('drops the result of an open that was superseded during the read', async () => {
    let current = true;
    const file = onRead(new File(['x'], 'a.txt'), () => {
      current = false;
    });
    expect(await classifyFile(file, () => current)).toEqual({ status: 'superseded' });
  });
});

describe('classifyFile reads only what detection needs', () => {
  async function zipFile(entries: Record<string, string>, name: string, padding = 0): Promise<File> {
    const zip = new JSZip();
    // Stored filler pushes the directory far from the head.
    if (padding) zip.file('filler.bin', new Uint8Array(padding).fill(7), { compression: 'STORE' });
    for (const [entry, text] of Object.entries(entries)) zip.file(entry, text, { compression: 'DEFLATE' });
    return new File([await zip.generateAsync({ type: 'arraybuffer' })], name);
  }

  it.each<[string, Record<string, string>, string, string]>([
    ['XLSX', { 'xl/workbook.xml': '<workbook/>' }, 'book.xlsx', 'XlsxViewer'],
    ['DOCX named .zip', { 'word/document.xml': '' }, 'a.zip', 'DocxViewer'],
    ['XLSB', { 'xl/workbook.bin': '' }, 'b.zip', 'XlsViewer'],
    ['EPUB (deflated mimetype)', { mimetype: 'application/epub+zip', 'OEBPS/a.opf': '' }, 'e.zip', 'EpubViewer'],
    ['ODS', { mimetype: 'application/vnd.oasis.opendocument.spreadsheet' }, 'o.zip', 'XlsViewer'],
    ['plain', { 'a.txt': 'hi' }, 'p.zip', 'ZipViewer'],
  ])('%s is told from its directory, never read whole', async (_label, entries, name, viewer) => {
    const file = await zipFile(entries, name, 200_000);
    file.arrayBuffer = () => Promise.reject(new Error('whole read'));
    const slices: Array<[number, number]> = [];
    const slice = file.slice.bind(file);
    file.slice = (start = 0, end = file.size) => {
      slices.push([start, end]);
      return slice(start, end);
    };
    expect(await classifyFile(file, always)).toMatchObject({ status: 'opened', viewer });
    const read = slices.reduce((n, [a, b]) => n + b - a, 0);
    expect(read).toBeLessThan(file.size / 2);
  });

  it('reads a directory longer than the tail it looks at first', async () => {
    const entries = Object.fromEntries(Array.from({ length: 1500 }, (_, i) => [`ppt/media/${'long-name-'.repeat(6)}${i}.png`, '']));
    const file = await zipFile(entries, 'deck.zip', 1_000_000);
    const slice = file.slice.bind(file);
    let read = 0;
    file.slice = (start = 0, end = file.size) => {
      read += end - start;
      return slice(start, end);
    };
    expect(await classifyFile(file, always)).toMatchObject({ status: 'opened', kind: 'pptx' });
    expect(read).toBeLessThan(file.size / 2);
  });

  it('hands a ZIP with an encrypted entry to the ZIP viewer, as the ZIP library refuses it', async () => {
    const file = await zipFile({ 'xl/workbook.xml': '<workbook/>' }, 'locked.xlsx');
    const bytes = new Uint8Array(await file.arrayBuffer());
    // Bit 0 of a central header's flags marks its entry encrypted; the last header is the workbook's.
    const view = new DataView(bytes.buffer);
    const eocd = bytes.length - 22;
    let last = view.getUint32(eocd + 16, true);
    for (let p = last; p < eocd; p += 46 + view.getUint16(p + 28, true) + view.getUint16(p + 30, true) + view.getUint16(p + 32, true)) {
      last = p;
    }
    view.setUint16(last + 8, view.getUint16(last + 8, true) | 1, true);
    expect(await classifyFile(new File([bytes], 'locked.xlsx'), always)).toMatchObject({ kind: 'zip' });
  });

  it.each([
    ['the head', 0],
    ["a ZIP's directory", -10],
  ])('a failing read of %s reports the read failure, never a kind', async (_label, at) => {
    const file = onRead(await zipFile({ 'xl/workbook.xml': '<workbook/>' }, 'book.xlsx', 100_000), vanish, at);
    expect(await classifyFile(file, always)).toEqual({ status: 'error', message: TEXT_READ_FAILED });
  });
});
