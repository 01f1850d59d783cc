const K = 1024;
const MIB = K * K;

/** Per-format ceilings in MB (1024 × 1024 bytes), checked on the file size before reading. */
export const PARSE_LIMITS_MB = {
  cad: 60,
  oldPpt: 60,
  xls: 30,
  parquet: 200,
  sqlite: 300,
  rtf: 60,
  eml: 60,
  font: 60,
  model: 300,
  ofd: 100,
  csv: 500,
  markdown: 20,
} as const;

export type ParseLimitKey = keyof typeof PARSE_LIMITS_MB;

/** A file of exactly the ceiling passes. */
export function exceedsLimit(sizeBytes: number, ceilingMb: number): boolean {
  return sizeBytes > ceilingMb * MIB;
}

export function limitMessage(what: string, ceilingMb: number): string {
  return `${what}超过安全预览上限（${ceilingMb} MB）。请先拆分，或在桌面应用中另存为更小的文件后再试。`;
}

export const MAX_ARCHIVE_ENTRIES = 10000;
export const MAX_TOTAL_UNCOMPRESSED = 2 * K * K * K;
export const MAX_ENTRY_UNCOMPRESSED = 512 * MIB;

export function tooManyEntries(n: number): boolean {
  return n > MAX_ARCHIVE_ENTRIES;
}

export function entryTooLarge(bytes: number): boolean {
  return bytes > MAX_ENTRY_UNCOMPRESSED;
}

export function totalTooLarge(bytes: number): boolean {
  return bytes > MAX_TOTAL_UNCOMPRESSED;
}

export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) return '未知';
  if (bytes >= K * K * K) return `${(bytes / (K * K * K)).toFixed(2)} GB`;
  if (bytes >= MIB) return `${(bytes / MIB).toFixed(1)} MB`;
  if (bytes >= K) return `${(bytes / K).toFixed(1)} KB`;
  return `${Math.floor(bytes)} B`;
}

/**
 * Reads a whole stream into one buffer, refusing as soon as the bytes actually
 * produced pass the cap — declared sizes can lie, produced bytes cannot.
 */
export async function readStreamCapped(
  stream: ReadableStream<Uint8Array>,
  cap: number = MAX_ENTRY_UNCOMPRESSED,
): Promise<Uint8Array> {
  const reader = stream.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.length;
    if (total > cap) {
      // Not awaited: a source whose cancel never settles must not hold the failure back.
      reader.cancel().catch(() => undefined);
      throw new Error(`解压后体积超过单条目上限（${formatBytes(cap)}）`);
    }
    chunks.push(value);
  }
  const out = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

export interface ZipScanResult {
  /** Central headers walked. */
  entries: number;
  /** Sum of declared uncompressed sizes. */
  totalUncompressed: number;
  /** Largest declared uncompressed size. */
  maxEntryUncompressed: number;
}

const EOCD_SIG = 0x06054b50;
const CEN_SIG = 0x02014b50;
const EOCD_MIN = 22;
const MAX_COMMENT = 65535;
const Z64_LOCATOR_SIG = 0x07064b50;
const Z64_LOCATOR_LEN = 20;
const Z64_EOCD_SIG = 0x06064b50;
const Z64_EOCD_MIN = 56;
const Z64_EXTRA_ID = 0x0001;
const SAT32 = 0xffffffff;
const SAT16 = 0xffff;
const CEN_LEN = 46;
const MAX_HIGH_WORD = 0x1fffff;

/**
 * Reads a ZIP's central directory (ZIP64 included) for entry count and declared
 * sizes, without decompressing or copying. Null means "not readable": no verdict.
 */
export function scanZipCentralDirectory(buf: Uint8Array): ZipScanResult | null {
  const len = buf.length;
  if (len < EOCD_MIN) return null;
  const view = new DataView(buf.buffer, buf.byteOffset, buf.byteLength);
  const u16 = (o: number): number => view.getUint16(o, true);
  const u32 = (o: number): number => view.getUint32(o, true);
  const u64 = (o: number): number | null => {
    if (o < 0 || o + 8 > len) return null;
    const high = u32(o + 4);
    // 2^53 or more cannot be held exactly.
    if (high > MAX_HIGH_WORD) return null;
    return high * 0x100000000 + u32(o);
  };

  let eocd = -1;
  for (let o = len - EOCD_MIN, stop = Math.max(0, len - EOCD_MIN - MAX_COMMENT); o >= stop; o--) {
    if (u32(o) === EOCD_SIG) {
      eocd = o;
      break;
    }
  }
  if (eocd < 0) return null;

  let count: number = u16(eocd + 10);
  let size: number = u32(eocd + 12);
  let offset: number = u32(eocd + 16);

  if (count === SAT16 || offset === SAT32 || size === SAT32) {
    let locator = -1;
    for (let o = eocd - 4, stop = Math.max(0, eocd - Z64_LOCATOR_LEN); o >= stop; o--) {
      if (u32(o) === Z64_LOCATOR_SIG) {
        locator = o;
        break;
      }
    }
    if (locator < 0) return null;
    const record = u64(locator + 8);
    if (record === null || record + Z64_EOCD_MIN > len || u32(record) !== Z64_EOCD_SIG) return null;
    const count64 = u64(record + 32);
    const size64 = u64(record + 40);
    const offset64 = u64(record + 48);
    if (count64 === null || size64 === null || offset64 === null) return null;
    count = count64;
    size = size64;
    offset = offset64;
  }

  if (offset + size > len) return null;

  // The uncompressed size from a header's ZIP64 extra field, or null.
  const zip64Size = (header: number, nameLen: number, extraLen: number): number | null => {
    const start = header + CEN_LEN + nameLen;
    const end = start + extraLen;
    if (end > len) return null;
    let p = start;
    while (p + 4 <= end) {
      const id = u16(p);
      const dataLen = u16(p + 2);
      const data = p + 4;
      if (data + dataLen > end) return null;
      if (id === Z64_EXTRA_ID) {
        if (dataLen < 8) return null;
        const value = u64(data);
        if (value === null) return null;
        let need = 8;
        if (u32(header + 20) === SAT32) need += 8;
        if (u32(header + 42) === SAT32) need += 8;
        return need > dataLen ? null : value;
      }
      p = data + dataLen;
    }
    return null;
  };

  const dirEnd = offset + size;
  let entries = 0;
  let total = 0;
  let max = 0;
  let p = offset;
  while (p + CEN_LEN <= dirEnd && u32(p) === CEN_SIG) {
    const nameLen = u16(p + 28);
    const extraLen = u16(p + 30);
    const commentLen = u16(p + 32);
    let entrySize: number | null = u32(p + 24);
    if (entrySize === SAT32) {
      entrySize = zip64Size(p, nameLen, extraLen);
      if (entrySize === null) return null;
    }
    total += entrySize;
    if (entrySize > max) max = entrySize;
    entries++;
    if (total > Number.MAX_SAFE_INTEGER) return null;
    p += CEN_LEN + nameLen + extraLen + commentLen;
  }

  if (entries === 0 || entries < count) return null;
  return { entries, totalUncompressed: total, maxEntryUncompressed: max };
}

export class ZipLimitError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'ZipLimitError';
  }
}

/**
 * Refuses a ZIP whose directory declares a bomb. An unreadable directory passes:
 * the caller's parser meets the damage itself.
 */
export function assertZipWithinLimits(buf: Uint8Array, label = '该文件'): void {
  const scan = scanZipCentralDirectory(buf);
  if (scan === null) return;
  if (tooManyEntries(scan.entries)) {
    throw new ZipLimitError(`${label}内含 ${scan.entries} 个条目，超过安全上限（${MAX_ARCHIVE_ENTRIES}）`);
  }
  if (totalTooLarge(scan.totalUncompressed)) {
    throw new ZipLimitError(
      `${label}解压后约 ${formatBytes(scan.totalUncompressed)}，超过安全上限（${formatBytes(MAX_TOTAL_UNCOMPRESSED)}）`,
    );
  }
  if (entryTooLarge(scan.maxEntryUncompressed)) {
    throw new ZipLimitError(
      `${label}含单个约 ${formatBytes(scan.maxEntryUncompressed)} 的条目，超过单条目上限（${formatBytes(MAX_ENTRY_UNCOMPRESSED)}）`,
    );
  }
}
