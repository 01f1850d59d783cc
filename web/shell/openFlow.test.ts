// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { classifyFile, MAX_OPEN_BYTES, TEXT_READ_FAILED, TEXT_TOO_LARGE, TEXT_UNSUPPORTED } from './openFlow';

/** A File whose reported size is chosen freely; reading it is never needed for the size rule. */
function sizedFile(size: number, name = 'x.txt'): File {
  const file = new File(['hello'], name);
  Object.defineProperty(file, 'size', { value: size });
  return file;
}

const always = () => true;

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

  it('reports a failing read as a read failure', async () => {
    const file = new File(['x'], 'gone.txt');
    file.arrayBuffer = () => Promise.reject(new Error('vanished'));
    expect(await classifyFile(file, always)).toEqual({ status: 'error', message: TEXT_READ_FAILED });
  });

  it('drops the result of an open that was superseded during the read', async () => {
    let current = true;
    const file = new File(['x'], 'a.txt');
    const read = file.arrayBuffer.bind(file);
    file.arrayBuffer = async () => {
      const buffer = await read();
      current = false;
      return buffer;
    };
    expect(await classifyFile(file, () => current)).toEqual({ status: 'superseded' });
  });
});
