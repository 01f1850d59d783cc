// What viewer modules take from the entry module: detection, limits, the
// shared controls, and the host bridge. Viewers import from here so the shared code stays in one chunk.
export type { FileKind, ViewerId } from './detect';
export { detectFileKind, looksEncrypted, refineZipKind, viewerForKind } from './detect';
export {
  MAX_ARCHIVE_ENTRIES,
  MAX_ENTRY_UNCOMPRESSED,
  MAX_TOTAL_UNCOMPRESSED,
  PARSE_LIMITS_MB,
  assertZipWithinLimits,
  entryTooLarge,
  exceedsLimit,
  formatBytes,
  limitMessage,
  readStreamCapped,
  scanZipCentralDirectory,
  tooManyEntries,
  totalTooLarge,
} from './limits';
export * from './controls';
export type { ViewerProps } from './types';
export { ImageViewer } from '../viewers/image/ImageViewer';
export { TextViewer } from '../viewers/text/TextViewer';
export { ContinuousImageViewer, type ContinuousImageViewerProps } from '../viewers/image/ContinuousImageViewer';
export type { FrameResult, FrameSize, FrameSource, RgbaFrame, UrlFrame } from '../viewers/image/frameSource';
export { svgIntrinsicSize } from '../viewers/image/svgSize';
export { declaredImageSize, exceedsPixelCeiling } from '../viewers/image/imageHeaderSize';
export { hostBridge, currentPlatform } from '../src/host';
export type { HostBridge, Platform } from '../src/host';
export { pdfWorkerUrl } from '../viewers/pdf/workerUrl';
