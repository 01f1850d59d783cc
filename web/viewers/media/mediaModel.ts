export const VIDEO_PLACEHOLDER = { width: 640, height: 360 } as const;

/** The text after the last dot, upper-cased (the whole name without a dot); "未知格式" when empty. */
export function formatLabel(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  const label = (dot >= 0 ? fileName.slice(dot + 1) : fileName).toUpperCase();
  return label === '' ? '未知格式' : label;
}

export function videoUnsupported(fileName: string): string {
  return `该视频格式（${formatLabel(fileName)}）浏览器不支持播放。`;
}

/** The intrinsic size once metadata has loaded; a zero side falls back to the placeholder's. */
export function videoContentSize(width: number, height: number): { width: number; height: number } {
  return { width: width || VIDEO_PLACEHOLDER.width, height: height || VIDEO_PLACEHOLDER.height };
}
