// @vitest-environment node
import { readFileSync, existsSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { ViewerError } from '../../common/viewerError';
import { METAFILE_MESSAGES, metafileBytes, metafileFailureMessage } from './convertMetafile';
import { MetafileError, convertMetafileBytes, splitMetafileResult } from './metafileWasm';

const CORPUS = new URL('../../../../../shared/corpus/wmf/', import.meta.url);
const MODULE = new URL('../../../public/wasm/metafile.wasm', import.meta.url);

describe('splitMetafileResult', () => {
  it.each([
    ['size, then the document', '181.5 194\f<svg/>', { width: 181.5, height: 194, svg: '<svg/>' }],
    ['a size that is no number', 'x y\f<svg/>', { width: 0, height: 0, svg: '<svg/>' }],
    ['no form feed: all document', '<svg/>', { width: 0, height: 0, svg: '<svg/>' }],
  ])('%s', (_, text, expected) => {
    expect(splitMetafileResult(text)).toEqual(expected);
  });
});

describe('metafileBytes', () => {
  const emf = new Uint8Array([1, 0, 0, 0, 0x6c, 0, 0, 0, 9, 9]);

  it('gives plain files as they are and takes gzip off by its signature', async () => {
    expect(await metafileBytes(new Blob([emf]))).toEqual(emf);
    expect(await metafileBytes(new Blob([gzipSync(emf)]))).toEqual(emf);
  });

  it('stops at the ceiling while inflating', async () => {
    const bomb = gzipSync(Buffer.alloc(2 * 1024 * 1024, 0x41));
    await expect(metafileBytes(new Blob([bomb]), undefined, 1024 * 1024)).rejects.toThrow(METAFILE_MESSAGES.tooLarge(1024 * 1024));
    expect(METAFILE_MESSAGES.tooLarge()).toBe('EMZ/WMZ 解压后体积超过上限（32.0 MB），已停止加载。');
  });

  it('names a broken gzip stream', async () => {
    const cut = gzipSync(Buffer.alloc(4096, 0x42)).subarray(0, 30);
    await expect(metafileBytes(new Blob([cut]))).rejects.toThrow(METAFILE_MESSAGES.inflateBroken);
  });
});

describe('metafileFailureMessage', () => {
  const timeout = Object.assign(new Error('worker timed out'), { name: 'WorkerJobTimeout' });
  it.each([
    ['a message meant for the person', new ViewerError('已说明'), '已说明'],
    ['the deadline', timeout, METAFILE_MESSAGES.timeout],
    ['a file that draws nothing', new MetafileError('the metafile draws nothing'), METAFILE_MESSAGES.empty],
    ['anything else', new MetafileError('not a Windows metafile'), METAFILE_MESSAGES.broken],
  ])('%s', (_, error, message) => {
    expect(metafileFailureMessage(error)).toBe(message);
  });
});

// The real module, as the worker runs it (built by converter/build-wasm).
describe.runIf(existsSync(MODULE))('convertMetafileBytes with the real module', () => {
  const module = new WebAssembly.Module(readFileSync(MODULE));

  it.each([
    ['poi_santa.wmf', 180.96, 194.11, '<path'],
    ['poi_64716_image2.wmf', 194.72, 49.34, '分'],
    ['emf2svg_test-130.emf', 624, 468.02, 'Projection'],
  ])('%s', (name, width, height, piece) => {
    const converted = convertMetafileBytes(module, new Uint8Array(readFileSync(new URL(name, CORPUS))));
    expect(converted.width).toBeCloseTo(width, 1);
    expect(converted.height).toBeCloseTo(height, 1);
    expect(converted.svg.startsWith('<svg xmlns="http://www.w3.org/2000/svg"')).toBe(true);
    expect(converted.svg).toContain(piece);
  });

  it('refuses what is not a metafile, with the converter’s reason', () => {
    expect(() => convertMetafileBytes(module, new Uint8Array([1, 2, 3, 4]))).toThrow(new MetafileError('not a Windows metafile'));
  });
});
