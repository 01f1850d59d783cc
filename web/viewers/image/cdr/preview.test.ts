import JSZip from 'jszip';
import { describe, expect, it } from 'vitest';
import { readCdrPreview } from './preview';

async function drawing(preview: Uint8Array<ArrayBuffer>): Promise<Blob> {
  const zip = new JSZip();
  zip.file('content/riffData.cdr', 'RIFF');
  zip.file('previews/page1.png', preview, { compression: 'DEFLATE' });
  return new Blob([await zip.generateAsync({ type: 'arraybuffer' })]);
}

describe('readCdrPreview', () => {
  it.each([
    ['a preview within the cap', 1000, 1000],
    ['a preview exactly at the cap', 4096, 4096],
    ['a preview that inflates past the cap', 4097, null],
  ])('%s', async (_label, size, expected) => {
    const blob = await readCdrPreview(await drawing(new Uint8Array(size).fill(7)), 'previews/page1.png', 4096);
    expect(blob === null ? null : blob.size).toBe(expected);
    if (blob) expect(new Uint8Array(await blob.arrayBuffer()).every((b) => b === 7)).toBe(true);
  });

  it.each([
    ['a missing entry', () => drawing(new Uint8Array(10)), 'previews/page2.png'],
    ['a file that is not a ZIP', async () => new Blob(['RIFF....CDR']), 'previews/page1.png'],
  ])('%s gives null', async (_label, make, name) => {
    expect(await readCdrPreview(await make(), name)).toBeNull();
  });
});
