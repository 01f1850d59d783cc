// Gzip-compressed SVG: inflated by the web view's own stream, counted as it
// comes so that a bomb is stopped at the ceiling, not after.
import { formatBytes, readStreamCapped } from '../../shell/limits';
import { ViewerError } from '../common/viewerError';

export const SVGZ_MAX_BYTES = 32 * 1024 * 1024;

export const svgzTooLargeMessage = (cap = SVGZ_MAX_BYTES) => `SVGZ 解压后体积超过上限（${formatBytes(cap)}），已停止加载。`;
export const SVGZ_BROKEN = 'SVGZ 解压失败（文件可能已损坏）。';

/**
 * The bytes inside a gzip stream, counted as they come: past `cap` the stream is cancelled
 * and the read fails with the ceiling message of the bounded reader.
 */
export function inflateGzipCapped(compressed: ReadableStream<Uint8Array>, cap: number, signal?: AbortSignal): Promise<Uint8Array> {
  // The typings give the stream's writable side as BufferSource; bytes go in, bytes come out.
  const inflate = new DecompressionStream('gzip') as unknown as ReadableWritablePair<Uint8Array, Uint8Array>;
  return readStreamCapped(compressed.pipeThrough(inflate, { signal }), cap);
}

/** True for a failure of `inflateGzipCapped` that is its ceiling. */
export const isInflateCeiling = (error: unknown): boolean => error instanceof Error && error.message.includes('解压后体积超过');

/** The SVG text inside a gzip stream; `signal` stops the inflating when the file is left. */
export async function inflateSvgz(
  compressed: ReadableStream<Uint8Array>,
  cap = SVGZ_MAX_BYTES,
  signal?: AbortSignal,
): Promise<string> {
  let bytes: Uint8Array;
  try {
    bytes = await inflateGzipCapped(compressed, cap, signal);
  } catch (error) {
    if (isInflateCeiling(error)) throw new ViewerError(svgzTooLargeMessage(cap));
    throw new ViewerError(SVGZ_BROKEN);
  }
  return new TextDecoder('utf-8').decode(bytes);
}
