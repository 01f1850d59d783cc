import { MAX_ENTRY_UNCOMPRESSED, formatBytes, readStreamCapped } from '../../shell/limits';
import { ZIP_ENTRY_OVER_LIMIT, ZIP_ENTRY_SIZE_MISMATCH } from './readEntryCapped';

// The start of the bounded reader's failure when the produced bytes pass its cap.
const CAPPED_READ_FAILURE = '解压后体积超过单条目上限';

/**
 * A ZIP's central directory read directly, for archives the ZIP library refuses
 * as a whole (an encrypted entry, an unknown compression method). The listing
 * still shows; entries that cannot be read are marked instead of sinking the rest.
 */
export interface DirectoryEntry {
  path: string;
  size: number;
  compressedSize: number;
  method: number;
  encrypted: boolean;
  dir: boolean;
  localOffset: number;
  crc32: number;
}

const EOCD_SIG = 0x06054b50;
const CEN_SIG = 0x02014b50;
const LOC_SIG = 0x04034b50;
const Z64_LOCATOR_SIG = 0x07064b50;
const Z64_EOCD_SIG = 0x06064b50;
const SAT32 = 0xffffffff;
const SAT16 = 0xffff;
const CEN_LEN = 46;
const LOC_LEN = 30;
const MAX_COMMENT = 65535;

export const METHOD_STORED = 0;
export const METHOD_DEFLATED = 8;

const utf8 = new TextDecoder('utf-8');

export interface DirectorySpan {
  /** File position of the first central header. */
  offset: number;
  /** Bytes of central headers. */
  size: number;
  /** Entries the end record declares. */
  count: number;
}

/**
 * Finds the central directory from the end records. `buf` holds the file's
 * bytes from position `at` to the end, so a caller may pass only the tail.
 * Null when the end records are not in `buf`.
 */
export function locateZipDirectory(buf: Uint8Array, at = 0): DirectorySpan | null {
  const len = buf.length;
  if (len < 22) return null;
  const view = new DataView(buf.buffer, buf.byteOffset, buf.byteLength);
  const u16 = (o: number): number => view.getUint16(o, true);
  const u32 = (o: number): number => view.getUint32(o, true);
  const u64 = (o: number): number | null => {
    if (o < 0 || o + 8 > len) return null;
    const high = u32(o + 4);
    return high > 0x1fffff ? null : high * 0x100000000 + u32(o);
  };

  let eocd = -1;
  for (let o = len - 22, stop = Math.max(0, len - 22 - MAX_COMMENT); o >= stop; o--) {
    if (u32(o) === EOCD_SIG) {
      eocd = o;
      break;
    }
  }
  if (eocd < 0) return null;
  let count: number = u16(eocd + 10);
  let size: number = u32(eocd + 12);
  let offset: number = u32(eocd + 16);
  if (count === SAT16 || size === SAT32 || offset === SAT32) {
    const locator = eocd - 20;
    if (locator < 0 || u32(locator) !== Z64_LOCATOR_SIG) return null;
    const recordAt = u64(locator + 8);
    const record = recordAt === null ? -1 : recordAt - at;
    if (record < 0 || record + 56 > len || u32(record) !== Z64_EOCD_SIG) return null;
    const c = u64(record + 32);
    const s = u64(record + 40);
    const o = u64(record + 48);
    if (c === null || s === null || o === null) return null;
    count = c;
    size = s;
    offset = o;
  }
  if (offset + size > at + len) return null;
  return { offset, size, count };
}

/**
 * Walks the central directory. `limit` stops the walk after that many entries
 * (the caller only needs to know there are more). `buf` holds the file's bytes
 * from position `at` on, which must include the whole directory. Null when the
 * directory cannot be found.
 */
export function readZipDirectory(buf: Uint8Array, limit = Number.POSITIVE_INFINITY, at = 0): DirectoryEntry[] | null {
  const span = locateZipDirectory(buf, at);
  if (span === null || span.offset < at) return null;
  const { count, size } = span;
  const offset = span.offset - at;
  const len = buf.length;
  const view = new DataView(buf.buffer, buf.byteOffset, buf.byteLength);
  const u16 = (o: number): number => view.getUint16(o, true);
  const u32 = (o: number): number => view.getUint32(o, true);
  const u64 = (o: number): number | null => {
    if (o < 0 || o + 8 > len) return null;
    const high = u32(o + 4);
    return high > 0x1fffff ? null : high * 0x100000000 + u32(o);
  };

  const entries: DirectoryEntry[] = [];
  const end = offset + size;
  let p = offset;
  while (p + CEN_LEN <= end && u32(p) === CEN_SIG && entries.length < limit) {
    const flags = u16(p + 8);
    const method = u16(p + 10);
    let compressedSize: number = u32(p + 20);
    let entrySize: number = u32(p + 24);
    const nameLen = u16(p + 28);
    const extraLen = u16(p + 30);
    const commentLen = u16(p + 32);
    const external = u32(p + 38);
    let localOffset: number = u32(p + 42);
    const nameStart = p + CEN_LEN;
    if (nameStart + nameLen + extraLen > len) break;
    const path = utf8.decode(buf.subarray(nameStart, nameStart + nameLen));
    // ZIP64 sizes and offset, in this order, for the fields that are saturated.
    let q = nameStart + nameLen;
    const extraEnd = q + extraLen;
    while (q + 4 <= extraEnd) {
      const id = u16(q);
      const dataLen = u16(q + 2);
      if (q + 4 + dataLen > extraEnd) break;
      if (id === 0x0001) {
        let at = q + 4;
        const take = (): number | null => {
          if (at + 8 > q + 4 + dataLen) return null;
          const v = u64(at);
          at += 8;
          return v;
        };
        if (entrySize === SAT32) entrySize = take() ?? SAT32;
        if (compressedSize === SAT32) compressedSize = take() ?? SAT32;
        if (localOffset === SAT32) localOffset = take() ?? SAT32;
      }
      q += 4 + dataLen;
    }
    entries.push({
      path,
      size: entrySize,
      compressedSize,
      method,
      encrypted: (flags & 1) !== 0,
      dir: path.endsWith('/') || (external & 0x10) !== 0,
      localOffset,
      crc32: u32(p + 16),
    });
    p = nameStart + nameLen + extraLen + commentLen;
  }
  if (entries.length === 0 || (entries.length < limit && entries.length < count)) return null;
  return entries;
}

/** Whether this reader can extract the entry at all. */
export function entryReadable(entry: DirectoryEntry): boolean {
  return !entry.encrypted && (entry.method === METHOD_STORED || entry.method === METHOD_DEFLATED);
}

/** The entry's bytes as stored (compressed), found through its local header; `at` as in `readZipDirectory`. */
export function entryData(buf: Uint8Array, entry: DirectoryEntry, at = 0): Uint8Array {
  const local = entry.localOffset - at;
  if (!entryReadable(entry) || local < 0 || local + LOC_LEN > buf.length) throw new Error('unreadable entry');
  const view = new DataView(buf.buffer, buf.byteOffset, buf.byteLength);
  if (view.getUint32(local, true) !== LOC_SIG) throw new Error('no local header');
  const start = local + LOC_LEN + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
  const stop = start + entry.compressedSize;
  if (stop > buf.length) throw new Error('entry data past the end');
  return buf.subarray(start, stop);
}

/**
 * The bytes of one stored or deflated entry, capped on the bytes produced and
 * refused once they pass what the directory declares.
 */
export async function extractDirectoryEntry(
  buf: Uint8Array,
  entry: DirectoryEntry,
  cap: number = MAX_ENTRY_UNCOMPRESSED,
): Promise<Uint8Array> {
  const data = entryData(buf, entry);
  const limit = Math.min(cap, entry.size);
  if (entry.method === METHOD_STORED) {
    if (data.length > cap) throw new Error(`${ZIP_ENTRY_OVER_LIMIT} ${formatBytes(cap)}`);
    return data.slice();
  }
  const source = new ReadableStream<BufferSource>({
    start(controller) {
      controller.enqueue(data as Uint8Array<ArrayBuffer>);
      controller.close();
    },
  });
  const produced: Uint8Array[] = [];
  // Keeps what the inflater produced, so a complaint after the last block can be judged below.
  const kept = new TransformStream<Uint8Array, Uint8Array>({
    transform(chunk, controller) {
      produced.push(chunk);
      controller.enqueue(chunk);
    },
  });
  const stream = source.pipeThrough(new DecompressionStream('deflate-raw')).pipeThrough(kept);
  try {
    return await readStreamCapped(stream, limit);
  } catch (error) {
    // Some writers (Foxit's OFD) count a zlib checksum after the deflate data into the
    // compressed size; the platform's inflater rejects those trailing bytes once it has
    // produced everything. The whole entry, as its size and CRC-32 say, is kept.
    const whole = joinChunks(produced);
    if (whole.length === entry.size && whole.length <= limit && crc32(whole) === entry.crc32 >>> 0) return whole;
    if (!(error instanceof Error && error.message.startsWith(CAPPED_READ_FAILURE))) throw error;
    // Past the declared size the entry is damaged; past the cap it is a bomb.
    if (limit < cap) throw new Error(ZIP_ENTRY_SIZE_MISMATCH);
    throw new Error(`${ZIP_ENTRY_OVER_LIMIT} ${formatBytes(cap)}`);
  }
}

function joinChunks(chunks: Uint8Array[]): Uint8Array {
  let total = 0;
  for (const c of chunks) total += c.length;
  const out = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

let crcTable: Uint32Array | null = null;

/** CRC-32 (the ZIP polynomial) of `bytes`. */
export function crc32(bytes: Uint8Array): number {
  if (!crcTable) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  let crc = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) crc = crcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}
