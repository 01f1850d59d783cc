// The size a Photoshop file declares in its header, read before the reader is loaded.

export const PSD_MAX_PIXELS = 100_000_000;

export const PSD_TOO_LARGE = 'PSD 尺寸过大（总像素超过 1 亿），已停止解码。';

/** Width and height from the file header, or null when the bytes are not a PSD header. */
export function psdDeclaredSize(bytes: Uint8Array): { width: number; height: number } | null {
  if (bytes.length < 26) return null;
  if (bytes[0] !== 0x38 || bytes[1] !== 0x42 || bytes[2] !== 0x50 || bytes[3] !== 0x53) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return { height: view.getUint32(14), width: view.getUint32(18) };
}

/** True when the header declares more pixels than the reader may decode. */
export function psdTooLarge(bytes: Uint8Array): boolean {
  const size = psdDeclaredSize(bytes);
  return size !== null && size.width * size.height > PSD_MAX_PIXELS;
}
