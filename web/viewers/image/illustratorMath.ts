// Bounds for rasterising Illustrator pages.

export const AI_RASTER_MAX_SIDE = 4096;
export const AI_RASTER_MAX_SCALE = 4;
export const AI_MAX_PAGES = 100;

/** Scale at which a page of `width` × `height` pt is drawn (1 pt = 1 px at scale 1). */
export function aiRasterScale(width: number, height: number): number {
  const longest = Math.max(width, height);
  return longest > 0 ? Math.min(AI_RASTER_MAX_SCALE, AI_RASTER_MAX_SIDE / longest) : AI_RASTER_MAX_SCALE;
}

/** The notice for a file with more artboards than are shown, or null. */
export function aiPagesNotice(count: number): string | null {
  return count > AI_MAX_PAGES
    ? `该 AI 文件包含 ${count} 个画板，超过预览上限 ${AI_MAX_PAGES} 页，已仅显示前 ${AI_MAX_PAGES} 页。`
    : null;
}

/** Whether the bytes are PDF inside (`%PDF`, or `%%PDF` as some exporters write). */
export function isPdfBased(bytes: Uint8Array): boolean {
  const head = String.fromCharCode(...bytes.subarray(0, 5));
  return head.startsWith('%PDF') || head.startsWith('%%PDF');
}
