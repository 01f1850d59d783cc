import { gzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { SVGZ_BROKEN, SVGZ_MAX_BYTES, inflateSvgz, svgzTooLargeMessage } from './svgz';

/** The bytes as a stream, in chunks of `chunk` bytes. */
function streamOf(bytes: Uint8Array, chunk = 64 * 1024) {
  let at = 0;
  const stream = new ReadableStream<Uint8Array>({
    pull(controller) {
      if (at >= bytes.length) return controller.close();
      controller.enqueue(bytes.slice(at, at + chunk));
      at += chunk;
    },
  });
  return { stream };
}

const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><title>晴川</title></svg>';

describe('inflateSvgz', () => {
  it('gives the SVG text, UTF-8 decoded', async () => {
    expect(await inflateSvgz(streamOf(gzipSync(svg)).stream)).toBe(svg);
  });

  it('stops a stream that inflates past the ceiling while it is still arriving', async () => {
    // 40 MiB of blanks behind a tiny head compress to about 40 KB.
    const bomb = gzipSync(Buffer.concat([Buffer.from('<svg>'), Buffer.alloc(40 * 1024 * 1024, 0x20)]));
    await expect(inflateSvgz(streamOf(bomb, 1024).stream)).rejects.toThrow(svgzTooLargeMessage());
    expect(svgzTooLargeMessage()).toBe('SVGZ 解压后体积超过上限（32.0 MB），已停止加载。');
  });

  it('passes exactly the ceiling', async () => {
    const text = `<svg>${' '.repeat(1000 - 11)}</svg>`;
    expect((await inflateSvgz(streamOf(gzipSync(text)).stream, 1000)).length).toBe(1000);
    await expect(inflateSvgz(streamOf(gzipSync(`${text} `)).stream, 1000)).rejects.toThrow('（1000 B）');
    expect(SVGZ_MAX_BYTES).toBe(33_554_432);
  });

  it.each([
    ['truncated', gzipSync(svg).subarray(0, 20)],
    ['not gzip at all', new TextEncoder().encode(svg)],
  ])('reports a %s stream as broken', async (_, bytes) => {
    await expect(inflateSvgz(streamOf(new Uint8Array(bytes)).stream)).rejects.toThrow(SVGZ_BROKEN);
  });
});
