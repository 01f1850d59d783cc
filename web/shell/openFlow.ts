import { kindOfContent } from './contentKind';
import { viewerForKind, type FileKind, type ViewerId } from './detect';

export const MAX_OPEN_BYTES = 500 * 1024 * 1024;

export const TEXT_TOO_LARGE = '文件过大：暂不支持超过 500MB 的文件。';
export const TEXT_UNSUPPORTED = '暂不支持该格式：暂不能预览这种文件。';
export const TEXT_READ_FAILED = '读取文件失败，请重试。';

export type OpenOutcome =
  | { status: 'opened'; file: File; kind: FileKind; viewer: ViewerId }
  | { status: 'error'; message: string }
  | { status: 'superseded' };

/**
 * Classifies one file for the shell. `isCurrent` tells whether this open is
 * still the latest; once it turns false the outcome is 'superseded' and must
 * be dropped.
 */
export async function classifyFile(file: File, isCurrent: () => boolean): Promise<OpenOutcome> {
  if (file.size > MAX_OPEN_BYTES) return { status: 'error', message: TEXT_TOO_LARGE };
  try {
    // Only the head (and for a ZIP or a compound file its directory) is read here; the viewer makes the one full read.
    const kind = await kindOfContent(file, file.name);
    if (!isCurrent()) return { status: 'superseded' };
    if (kind === 'unknown') return { status: 'error', message: TEXT_UNSUPPORTED };
    const viewer = viewerForKind(kind);
    if (!viewer) return { status: 'error', message: TEXT_UNSUPPORTED };
    return { status: 'opened', file, kind, viewer };
  } catch {
    return isCurrent() ? { status: 'error', message: TEXT_READ_FAILED } : { status: 'superseded' };
  }
}
