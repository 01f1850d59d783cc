// Gzip-compressed SVG: inflated by the web view's own stream, counted as it
// comes so that a bomb is stopped at the ceiling, not after.
import { formatBytes, readStreamCapped } from '../../shell/limits';
import { ViewerError } from '../common/viewerError';

export const SVGZ_MAX_BYTES = 32 * 1024 * 1024;

export const svgzTooLargeMessage = (cap = SVGZ_MAX_BYTES) => `SVGZ 解压后体积超过上限（${formatBytes(cap)}），已停止加载。`;
export const SVGZ_BROKEN = 'SVGZ 解压失败（文件可能已损坏）。';

/** The SVG text inside a gzip stream. */
export async function inflateSvgz(compressed: ReadableStream<Uint8Array>, cap = SVGZ_MAX_BYTES): Promise<string> {
  let bytes: Uint8Array;
  try {
    // The typings give the stream's writable side as BufferSource; bytes go in, bytes come out.
    const inflate = new DecompressionStream('gzip') as unknown as ReadableWritablePair<Uint8Array, Uint8Array>;
    bytes = await readStreamCapped(compressed.pipeThrough(inflate), cap);
  } catch (error) {
    if (error instanceof Error && error.message.includes('解压后体积超过')) throw new ViewerError(svgzTooLargeMessage(cap));
    throw new ViewerError(SVGZ_BROKEN);
  }
  return new TextDecoder('utf-8').decode(bytes);
}
