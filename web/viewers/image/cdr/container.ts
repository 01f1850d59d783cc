// What a ZIP-packaged CorelDRAW drawing (X4 and later) says about itself before conversion:
// whether it uses bitmap fills the converter cannot draw, and where its page previews are.
// Read from the central directory only; ZIP64 records are not read.

export interface CdrContainerScan {
  /** The drawing has a colour-bitmap style (a bitmap or texture fill). */
  hasColorBitmap: boolean;
  /** Entry names of the page previews, first page first. */
  previews: string[];
}

const LOCAL_HEADER = 0x04034b50;
const END_OF_DIRECTORY = 0x06054b50;
const DIRECTORY_ENTRY = 0x02014b50;
const END_RECORD_SIZE = 22;
const ENTRY_SIZE = 46;
const MAX_COMMENT = 65535;

const COLOR_BITMAP = /^styles\/[^/]+\.colorbitmap$/i;
const PREVIEW = /^previews\/page(\d+)\.png$/i;

const empty = (): CdrContainerScan => ({ hasColorBitmap: false, previews: [] });

/** Never fails: anything unreadable gives the empty result. */
export function scanCdrContainer(bytes: Uint8Array): CdrContainerScan {
  try {
    return scan(bytes);
  } catch {
    return empty();
  }
}

function scan(bytes: Uint8Array): CdrContainerScan {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < END_RECORD_SIZE || view.getUint32(0, true) !== LOCAL_HEADER) return empty();
  let end = -1;
  const lowest = Math.max(0, bytes.length - END_RECORD_SIZE - MAX_COMMENT);
  for (let at = bytes.length - END_RECORD_SIZE; at >= lowest; at--) {
    if (view.getUint32(at, true) === END_OF_DIRECTORY) {
      end = at;
      break;
    }
  }
  if (end < 0) return empty();
  const count = view.getUint16(end + 10, true);
  let pos = view.getUint32(end + 16, true);
  const decoder = new TextDecoder('utf-8');
  const result = empty();
  const previews: { page: number; name: string }[] = [];
  for (let i = 0; i < count; i++) {
    if (pos + ENTRY_SIZE > bytes.length || view.getUint32(pos, true) !== DIRECTORY_ENTRY) break;
    const nameLength = view.getUint16(pos + 28, true);
    const extraLength = view.getUint16(pos + 30, true);
    const commentLength = view.getUint16(pos + 32, true);
    const nameStart = pos + ENTRY_SIZE;
    if (nameStart + nameLength > bytes.length) break;
    const name = decoder.decode(bytes.subarray(nameStart, nameStart + nameLength));
    if (COLOR_BITMAP.test(name)) result.hasColorBitmap = true;
    const preview = PREVIEW.exec(name);
    if (preview) previews.push({ page: Number(preview[1]) - 1, name });
    pos = nameStart + nameLength + extraLength + commentLength;
  }
  previews.sort((a, b) => a.page - b.page);
  result.previews = previews.map((p) => p.name);
  return result;
}
