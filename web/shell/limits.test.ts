// @vitest-environment node
import JSZip from 'jszip';
import { describe, expect, it } from 'vitest';
import {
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

const KIB = 1024;
const MIB = KIB * KIB;
const GIB = KIB * MIB;
const SAT32 = 0xffffffff;
const TWO_53 = 2 ** 53;

// ---------------------------------------------------------------------------
// A tiny ZIP writer: headers only (no entry data), with knobs for broken and
// ZIP64 structures. Sizes are what the headers declare.

interface EntryPlan {
  name: string;
  /** Declared uncompressed size; values ≥ 0xFFFFFFFF go to a ZIP64 extra field. */
  size?: number;
  /** Put the size in a ZIP64 extra field even when it fits in 32 bits. */
  zip64?: boolean;
  /** Saturate the compressed size / local header offset too (the extra then carries them). */
  satCompressed?: boolean;
  satOffset?: boolean;
  /** Data length written for the ZIP64 sub-block (short values truncate it). */
  zip64DataLen?: number;
  /** Extra sub-blocks placed before the ZIP64 one: [id, data length]. */
  otherExtras?: [number, number][];
  /** Raw extra block replacing everything above. */
  rawExtra?: number[];
  comment?: string;
}

interface ZipPlan {
  /** Entry count written in the end record(s); defaults to the real count. */
  declaredCount?: number;
  /** Write a ZIP64 end record and locator and saturate the classic end record. */
  zip64End?: boolean;
  /** Saturate only the classic count (ZIP64 switch) without writing ZIP64 records. */
  saturateCountOnly?: boolean;
  /** Overrides for the ZIP64 record: its offset in the locator, its count/size/offset fields. */
  z64RecordOffset?: number;
  z64Count?: number;
  z64Size?: number;
  /** Central directory size written in the end record(s). */
  dirSize?: number;
  commentLength?: number;
  /** Bytes after the comment that the comment length does not cover. */
  trailing?: number;
}

class Out {
  readonly bytes: number[] = [];
  get pos(): number {
    return this.bytes.length;
  }
  u16(v: number): this {
    this.bytes.push(v & 0xff, (v >>> 8) & 0xff);
    return this;
  }
  u32(v: number): this {
    this.bytes.push(v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff);
    return this;
  }
  u64(v: number): this {
    return this.u32(v % 2 ** 32).u32(Math.floor(v / 2 ** 32));
  }
  str(s: string): this {
    for (const c of s) this.bytes.push(c.charCodeAt(0));
    return this;
  }
  zeros(n: number): this {
    for (let i = 0; i < n; i++) this.bytes.push(0);
    return this;
  }
}

function extraFor(e: EntryPlan, size: number): { extra: number[]; usesZip64: boolean } {
  if (e.rawExtra) return { extra: e.rawExtra, usesZip64: true };
  const usesZip64 = e.zip64 === true || size >= SAT32;
  const x = new Out();
  for (const [id, len] of e.otherExtras ?? []) x.u16(id).u16(len).zeros(len);
  if (usesZip64) {
    const fields = new Out().u64(size);
    if (e.satCompressed) fields.u64(0);
    if (e.satOffset) fields.u64(0);
    const len = e.zip64DataLen ?? fields.bytes.length;
    x.u16(0x0001).u16(len);
    for (let i = 0; i < len; i++) x.bytes.push(fields.bytes[i] ?? 0);
  }
  return { extra: x.bytes, usesZip64 };
}

function buildZip(entries: EntryPlan[], plan: ZipPlan = {}): Uint8Array {
  const o = new Out();
  const offsets: number[] = [];
  for (const e of entries) {
    offsets.push(o.pos);
    o.u32(0x04034b50).u16(45).u16(0).u16(0).u32(0).u32(0).u32(0).u32(0).u16(e.name.length).u16(0).str(e.name);
  }
  const dirStart = o.pos;
  entries.forEach((e, i) => {
    const size = e.size ?? 0;
    const { extra, usesZip64 } = extraFor(e, size);
    const comment = e.comment ?? '';
    o.u32(0x02014b50).u16(45).u16(45).u16(0).u16(0).u32(0).u32(0);
    o.u32(e.satCompressed ? SAT32 : 0).u32(usesZip64 ? SAT32 : size);
    o.u16(e.name.length).u16(extra.length).u16(comment.length).u16(0).u16(0).u32(0);
    o.u32(e.satOffset ? SAT32 : offsets[i]).str(e.name);
    o.bytes.push(...extra);
    o.str(comment);
  });
  const dirSize = plan.dirSize ?? o.pos - dirStart;
  const count = plan.declaredCount ?? entries.length;
  if (plan.zip64End) {
    const record = o.pos;
    o.u32(0x06064b50).u64(44).u16(45).u16(45).u32(0).u32(0);
    o.u64(plan.z64Count ?? count).u64(plan.z64Count ?? count).u64(plan.z64Size ?? dirSize).u64(dirStart);
    o.u32(0x07064b50).u32(0).u64(plan.z64RecordOffset ?? record).u32(1);
  }
  const sat = plan.zip64End === true;
  o.u32(0x06054b50).u16(0).u16(0);
  const count16 = sat || plan.saturateCountOnly ? 0xffff : count;
  o.u16(count16).u16(count16);
  o.u32(sat ? SAT32 : dirSize).u32(sat ? SAT32 : dirStart);
  o.u16(plan.commentLength ?? 0).zeros((plan.commentLength ?? 0) + (plan.trailing ?? 0));
  return Uint8Array.from(o.bytes);
}

const named = (n: number, size = 0): EntryPlan[] => Array.from({ length: n }, (_, i) => ({ name: `e${i}`, size }));

// ---------------------------------------------------------------------------

describe('ceilings', () => {
  it.each([
    [60 * MIB, 60, false],
    [60 * MIB + 1, 60, true],
    [0, 30, false],
    [30 * MIB + 1, PARSE_LIMITS_MB.xls, true],
    [300 * MIB, PARSE_LIMITS_MB.model, false],
  ])('exceedsLimit(%d bytes, %d MB) = %s', (size, mb, expected) => {
    expect(exceedsLimit(size, mb)).toBe(expected);
  });

  it('words the ceiling message with the subject and the MB figure', () => {
    expect(limitMessage('该图纸', PARSE_LIMITS_MB.cad)).toBe(
      '该图纸超过安全预览上限（60 MB）。请先拆分，或在桌面应用中另存为更小的文件后再试。',
    );
    expect(limitMessage('该 Parquet 文件', PARSE_LIMITS_MB.parquet)).toBe(
      '该 Parquet 文件超过安全预览上限（200 MB）。请先拆分，或在桌面应用中另存为更小的文件后再试。',
    );
  });

  it.each<[string, (n: number) => boolean, number]>([
    ['tooManyEntries', tooManyEntries, 10000],
    ['entryTooLarge', entryTooLarge, 512 * MIB],
    ['totalTooLarge', totalTooLarge, 2 * GIB],
  ])('%s accepts exactly %d and refuses one more', (_name, predicate, limit) => {
    expect(predicate(limit)).toBe(false);
    expect(predicate(limit + 1)).toBe(true);
  });
});

describe('formatBytes', () => {
  it.each([
    [-1, '未知'],
    [NaN, '未知'],
    [Infinity, '未知'],
    [-Infinity, '未知'],
    [0, '0 B'],
    [1, '1 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [MIB - 1, '1024.0 KB'],
    [MIB, '1.0 MB'],
    [60 * MIB, '60.0 MB'],
    [512 * MIB, '512.0 MB'],
    [GIB - 1, '1024.0 MB'],
    [GIB, '1.00 GB'],
    [2 * GIB, '2.00 GB'],
    [2 * GIB + 1, '2.00 GB'],
    [5.5 * GIB, '5.50 GB'],
  ])('%d → %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe('readStreamCapped', () => {
  function source(chunks: Uint8Array[]): {
    stream: ReadableStream<Uint8Array>;
    pulls: () => number;
    cancels: () => number;
  } {
    let next = 0;
    let cancels = 0;
    // highWaterMark 0: the source is pulled only when the reader asks, so pulls count reads.
    const stream = new ReadableStream<Uint8Array>(
      {
        pull(controller) {
          if (next < chunks.length) controller.enqueue(chunks[next++]);
          else controller.close();
        },
        cancel() {
          cancels++;
        },
      },
      { highWaterMark: 0 },
    );
    return { stream, pulls: () => next, cancels: () => cancels };
  }

  it('concatenates the chunks in order into one buffer', async () => {
    const { stream, cancels } = source([Uint8Array.of(1, 2), new Uint8Array(0), Uint8Array.of(3), Uint8Array.of(4, 5, 6)]);
    const out = await readStreamCapped(stream, 6);
    expect(Array.from(out)).toEqual([1, 2, 3, 4, 5, 6]);
    expect(out.byteLength).toBe(out.buffer.byteLength);
    expect(cancels()).toBe(0);
  });

  it('reads an empty stream to an empty buffer', async () => {
    expect((await readStreamCapped(source([]).stream)).length).toBe(0);
  });

  it('cancels the stream and stops pulling once the produced bytes pass the cap', async () => {
    const chunk = new Uint8Array(4);
    const src = source(Array.from({ length: 10 }, () => chunk));
    await expect(readStreamCapped(src.stream, 10)).rejects.toThrow(new Error('解压后体积超过单条目上限（10 B）'));
    await new Promise((r) => setTimeout(r, 10));
    expect(src.cancels()).toBe(1);
    expect(src.pulls()).toBe(3);
  });

  it('names the cap in the message with formatBytes', async () => {
    const small = source([new Uint8Array(2 * KIB + 1)]);
    await expect(readStreamCapped(small.stream, 2 * KIB)).rejects.toThrow('解压后体积超过单条目上限（2.0 KB）');
    // The default cap, reached by repeating one 64 MiB chunk (nine of them are 576 MiB).
    const big = new Uint8Array(64 * MIB);
    const src = source(Array.from({ length: 12 }, () => big));
    await expect(readStreamCapped(src.stream)).rejects.toThrow(new Error('解压后体积超过单条目上限（512.0 MB）'));
    expect(src.pulls()).toBe(9);
    expect(src.cancels()).toBe(1);
  });
});

describe('scanZipCentralDirectory', () => {
  it.each<[string, Uint8Array, { entries: number; totalUncompressed: number; maxEntryUncompressed: number } | null]>([
    ['three entries', buildZip([{ name: 'a', size: 10 }, { name: 'b', size: 30 }, { name: 'c', size: 20 }]),
      { entries: 3, totalUncompressed: 60, maxEntryUncompressed: 30 }],
    ['entries with names, extras and comments', buildZip([
      { name: 'dir/file.txt', size: 5, otherExtras: [[0x5455, 5]], comment: 'note' },
      { name: 'b', size: 7, comment: 'x' },
    ]), { entries: 2, totalUncompressed: 12, maxEntryUncompressed: 7 }],
    ['a 32-bit size just below saturation', buildZip([{ name: 'a', size: SAT32 - 1 }]),
      { entries: 1, totalUncompressed: SAT32 - 1, maxEntryUncompressed: SAT32 - 1 }],
    ['end record listing fewer entries than the directory', buildZip(named(3, 1), { declaredCount: 2 }),
      { entries: 3, totalUncompressed: 3, maxEntryUncompressed: 1 }],
    ['shorter than an end record', new Uint8Array(21), null],
    ['no end record', new Uint8Array(4096), null],
    ['empty archive (no entry walked)', buildZip([]), null],
    ['end record says 3 entries, directory holds 2', buildZip(named(2, 1), { declaredCount: 3 }), null],
    ['directory running past the end', buildZip(named(2, 1), { dirSize: 10_000 }), null],
    ['65535-byte archive comment', buildZip(named(1, 9), { commentLength: 65535 }),
      { entries: 1, totalUncompressed: 9, maxEntryUncompressed: 9 }],
    ['end record one byte beyond the search window', buildZip(named(1, 9), { commentLength: 65535, trailing: 1 }), null],
  ])('%s', (_label, buf, expected) => {
    expect(scanZipCentralDirectory(buf)).toEqual(expected);
  });

  it('reads a view that does not start at the beginning of its buffer', () => {
    const zip = buildZip([{ name: 'a', size: 123 }]);
    const host = new Uint8Array(zip.length + 300).fill(0x50);
    host.set(zip, 100);
    expect(scanZipCentralDirectory(host.subarray(100, 100 + zip.length))).toEqual({
      entries: 1,
      totalUncompressed: 123,
      maxEntryUncompressed: 123,
    });
  });

  describe('ZIP64', () => {
    const big = { entries: 1, totalUncompressed: 5 * GIB, maxEntryUncompressed: 5 * GIB };
    it.each<[string, Uint8Array, typeof big | null]>([
      ['end record and extra field', buildZip([{ name: 'a', size: 5 * GIB }], { zip64End: true }), big],
      ['extra field after another sub-block', buildZip([{ name: 'a', size: 5 * GIB, otherExtras: [[0x000a, 32]] }]), big],
      ['extra carrying compressed size and offset', buildZip([{ name: 'a', size: 5 * GIB, satCompressed: true, satOffset: true }]), big],
      ['saturated size holding exactly 0xFFFFFFFF', buildZip([{ name: 'a', size: SAT32, zip64: true }]),
        { entries: 1, totalUncompressed: SAT32, maxEntryUncompressed: SAT32 }],
      ['largest exact size, 2^53 − 1', buildZip([{ name: 'a', size: TWO_53 - 1 }]),
        { entries: 1, totalUncompressed: TWO_53 - 1, maxEntryUncompressed: TWO_53 - 1 }],
      ['size of 2^53', buildZip([{ name: 'a', size: TWO_53 }]), null],
      ['sizes summing to 2^53', buildZip([{ name: 'a', size: 2 ** 52 }, { name: 'b', size: 2 ** 52 }]), null],
      ['extra too short for the saturated compressed size', buildZip([{ name: 'a', size: 5 * GIB, satCompressed: true, zip64DataLen: 8 }]), null],
      ['extra too short for the saturated offset', buildZip([{ name: 'a', size: 5 * GIB, satCompressed: true, satOffset: true, zip64DataLen: 16 }]), null],
      ['extra shorter than one size', buildZip([{ name: 'a', size: 5 * GIB, zip64DataLen: 6 }]), null],
      ['saturated size without a ZIP64 sub-block', buildZip([{ name: 'a', rawExtra: [0x0a, 0, 4, 0, 0, 0, 0, 0] }]), null],
      ['saturated size with no extra at all', buildZip([{ name: 'a', rawExtra: [] }]), null],
      ['sub-block running past the extra block', buildZip([{ name: 'a', rawExtra: [1, 0, 16, 0, 0, 0, 0, 1, 0, 0, 0, 0] }]), null],
      ['extra block running past the buffer', (() => {
        const z = buildZip([{ name: 'a', size: 5 * GIB }]);
        // The directory is the last thing before the end record; lengthen the extra beyond everything.
        const header = z.length - 22 - 46 - 1 - 12;
        z[header + 30] = 0xff;
        z[header + 31] = 0xff;
        return z;
      })(), null],
      ['saturated end record without a locator', buildZip(named(2, 1), { saturateCountOnly: true }), null],
      ['locator pointing past the end', buildZip(named(1, 1), { zip64End: true, z64RecordOffset: 1_000_000 }), null],
      ['locator pointing at 2^53', buildZip(named(1, 1), { zip64End: true, z64RecordOffset: TWO_53 }), null],
      ['locator pointing at something else', buildZip(named(1, 1), { zip64End: true, z64RecordOffset: 0 }), null],
      ['ZIP64 count of 2^53', buildZip(named(1, 1), { zip64End: true, z64Count: TWO_53 }), null],
      ['ZIP64 count larger than the directory', buildZip(named(2, 1), { zip64End: true, z64Count: 3 }), null],
      ['ZIP64 directory size past the end', buildZip(named(1, 1), { zip64End: true, z64Size: 2 ** 40 }), null],
    ])('%s', (_label, buf, expected) => {
      expect(scanZipCentralDirectory(buf)).toEqual(expected);
    });

    it('uses the ZIP64 count beyond 65535 entries', () => {
      const scan = scanZipCentralDirectory(buildZip(named(70_000, 1), { zip64End: true }));
      expect(scan).toEqual({ entries: 70_000, totalUncompressed: 70_000, maxEntryUncompressed: 1 });
    });
  });

  it('agrees with archives written by jszip', async () => {
    const zip = new JSZip();
    zip.file('readme.txt', 'x'.repeat(1000));
    zip.file('img/a.bin', new Uint8Array(70_000).fill(7), { compression: 'DEFLATE' });
    zip.file('empty', '');
    const expected = { entries: 4, totalUncompressed: 71_000, maxEntryUncompressed: 70_000 }; // + folder img/
    for (const options of [{}, { compression: 'DEFLATE' as const }, { comment: 'archive comment' }]) {
      const bytes = await zip.generateAsync({ type: 'uint8array', ...options });
      expect(scanZipCentralDirectory(bytes)).toEqual(expected);
      expect(() => assertZipWithinLimits(bytes)).not.toThrow();
    }
  });
});

/** The exact message of the Error thrown, or null when nothing is thrown. */
function failureOf(run: () => void): string | null {
  try {
    run();
  } catch (e) {
    if (!(e instanceof Error)) throw new Error(`not an Error: ${String(e)}`);
    return e.message;
  }
  return null;
}

describe('assertZipWithinLimits', () => {
  it.each<[string, Uint8Array, string, string | null]>([
    ['exactly 10000 entries', buildZip(named(10_000)), '该文件', null],
    ['10001 entries', buildZip(named(10_001)), '该文件', '该文件内含 10001 个条目，超过安全上限（10000）'],
    ['10001 entries, caller label', buildZip(named(10_001)), '该漫画包', '该漫画包内含 10001 个条目，超过安全上限（10000）'],
    ['count checked before sizes', buildZip([...named(10_000), { name: 'big', size: 3 * GIB }]), '该文件',
      '该文件内含 10001 个条目，超过安全上限（10000）'],
    ['declared total exactly 2 GiB', buildZip(named(4, 512 * MIB)), '该文档', null],
    ['declared total 2 GiB + 1', buildZip([...named(4, 512 * MIB), { name: 'x', size: 1 }]), '该文档',
      '该文档解压后约 2.00 GB，超过安全上限（2.00 GB）'],
    ['total checked before the single entry', buildZip([{ name: 'a', size: 3 * GIB }]), '该表格',
      '该表格解压后约 3.00 GB，超过安全上限（2.00 GB）'],
    ['ZIP64 total', buildZip([{ name: 'a', size: 5 * GIB }], { zip64End: true }), '该电子书',
      '该电子书解压后约 5.00 GB，超过安全上限（2.00 GB）'],
    ['entry of exactly 512 MiB', buildZip([{ name: 'a', size: 512 * MIB }]), '该文件', null],
    ['entry of 512 MiB + 1', buildZip([{ name: 'a', size: 512 * MIB + 1 }]), '该文件',
      '该文件含单个约 512.0 MB 的条目，超过单条目上限（512.0 MB）'],
    ['entry of 600 MiB', buildZip([{ name: 'a', size: 600 * MIB }, { name: 'b', size: 1 }]), '该演示文稿',
      '该演示文稿含单个约 600.0 MB 的条目，超过单条目上限（512.0 MB）'],
    ['no verdict (3 declared, 2 readable) passes', buildZip(named(2, 3 * GIB), { declaredCount: 3 }), '该文件', null],
    ['no verdict (2^53) passes', buildZip([{ name: 'a', size: TWO_53 }]), '该文件', null],
    ['not a ZIP passes', new Uint8Array(100), '该文件', null],
  ])('%s', (_label, buf, label, message) => {
    expect(failureOf(() => assertZipWithinLimits(buf, label))).toBe(message);
  });

  it('uses 该文件 when no label is given', () => {
    expect(failureOf(() => assertZipWithinLimits(buildZip(named(10_001))))).toBe('该文件内含 10001 个条目，超过安全上限（10000）');
  });

  it('uses the exported archive limits', () => {
    expect([MAX_TOTAL_UNCOMPRESSED, MAX_ENTRY_UNCOMPRESSED]).toEqual([2_147_483_648, 536_870_912]);
  });
});
