import { MAX_ENTRY_UNCOMPRESSED } from '../../shell/limits';
import { entryData, entryReadable, readZipDirectory, METHOD_STORED, type DirectoryEntry } from '../common/zipDirectory';

// Where worksheets live; any other part there (a part the reader does not use) has no rows and stays whole.
const WORKSHEET = /^xl\/worksheets\/[^/]+[.]xml$/;
const SHEET_DATA_START = /<([A-Za-z_][\w.-]*:)?sheetData(?=[\s/>])/;

/** Whether a character ends an element name: white space or ">", and "/" when `empty` allows it. */
function endsName(c: number, empty: boolean): boolean {
  return c === 0x3e || isSpace(c) || (empty && c === 0x2f);
}

function isSpace(c: number): boolean {
  return c === 0x20 || c === 0x09 || c === 0x0a || c === 0x0d;
}

/** Whether "<" followed by `mark` occurs in s from `from` on; the mark is the rarer character, so it leads the search. */
function markupAfter(s: string, from: number, mark: string): boolean {
  for (let i = s.indexOf(mark, from + 1); i >= 0; i = s.indexOf(mark, i + 1)) {
    if (s.charCodeAt(i - 1) === 0x3c) return true;
  }
  return false;
}

const NEED_MORE = null;
const MALFORMED = 'malformed';

interface RowTag {
  /** The row's number, or -1 when it has none. */
  number: number;
  /** Index just past the tag's ">". */
  end: number;
  empty: boolean;
}

/**
 * Reads the attributes of a row's start tag from `from` (just after its name)
 * the way an XML parser does, quotes and all, so that nothing inside a value
 * is taken for the number or for the tag's end.
 */
function rowTag(s: string, from: number): RowTag | typeof NEED_MORE | typeof MALFORMED {
  let i = from;
  let number = -1;
  for (;;) {
    if (i >= s.length) return NEED_MORE;
    const c = s.charCodeAt(i);
    if (c === 0x3e) return { number, end: i + 1, empty: false };
    if (c === 0x2f) {
      if (i + 1 >= s.length) return NEED_MORE;
      return s.charCodeAt(i + 1) === 0x3e ? { number, end: i + 2, empty: true } : MALFORMED;
    }
    if (isSpace(c)) {
      i++;
      continue;
    }
    let nameEnd = i;
    while (nameEnd < s.length) {
      const n = s.charCodeAt(nameEnd);
      if (n === 0x3d || isSpace(n)) break;
      // < > / and quotes never belong to a name.
      if (n === 0x3c || n === 0x3e || n === 0x2f || n === 0x22 || n === 0x27) return MALFORMED;
      nameEnd++;
    }
    let q = nameEnd;
    while (q < s.length && isSpace(s.charCodeAt(q))) q++;
    if (q >= s.length) return NEED_MORE;
    if (s.charCodeAt(q) !== 0x3d) return MALFORMED;
    q++;
    while (q < s.length && isSpace(s.charCodeAt(q))) q++;
    if (q >= s.length) return NEED_MORE;
    const quote = s[q];
    if (quote !== '"' && quote !== "'") return MALFORMED;
    const close = s.indexOf(quote, q + 1);
    if (close < 0) return NEED_MORE;
    if (nameEnd - i === 1 && s.charCodeAt(i) === 0x72) {
      const value = s.slice(q + 1, close);
      if (!/^\d{1,9}$/.test(value)) return MALFORMED;
      number = Number(value);
    }
    i = close + 1;
  }
}

/**
 * Cuts one worksheet's XML while it streams by: everything before the rows and
 * after them is kept as it is (merged ranges, hyperlinks and the like live
 * after the rows), and of the rows only those numbered up to `cap`. Anything it
 * does not fully understand (a row without a number, comments, CDATA, a
 * document type, a processing instruction among the rows, a malformed row tag)
 * makes `finish` return null, and the caller keeps the sheet whole.
 */
export class SheetCutter {
  private phase: 'head' | 'rows' | 'tail' | 'unsure' = 'head';
  private pending = '';
  private readonly out: string[] = [];
  private rowOpen = '<row';
  private rowClose = '</row>';
  private dataClose = '</sheetData';

  constructor(private readonly cap: number) {}

  push(text: string): void {
    if (this.phase === 'unsure') return;
    if (this.phase === 'tail') {
      this.out.push(text);
      return;
    }
    // Comments, CDATA, document types and (among the rows) processing instructions could hide or fake rows from a text scan.
    const from = Math.max(0, this.pending.length - 1);
    this.pending += text;
    if (markupAfter(this.pending, from, '!') || (this.phase === 'rows' && markupAfter(this.pending, from, '?'))) {
      this.phase = 'unsure';
      this.pending = '';
      return;
    }
    if (this.phase === 'head') this.scanHead();
    if (this.phase === 'rows') this.scanRows();
  }

  finish(): string | null {
    if (this.phase !== 'tail') return null;
    return this.out.join('');
  }

  private scanHead(): void {
    const m = SHEET_DATA_START.exec(this.pending);
    if (!m) return;
    const close = this.pending.indexOf('>', m.index);
    if (close < 0) return;
    const prefix = m[1] ?? '';
    if (this.pending[close - 1] === '/') {
      // No rows at all: the whole sheet is already small.
      this.out.push(this.pending);
      this.pending = '';
      this.phase = 'tail';
      return;
    }
    this.out.push(this.pending.slice(0, close + 1));
    this.pending = this.pending.slice(close + 1);
    this.rowOpen = `<${prefix}row`;
    this.rowClose = `</${prefix}row>`;
    this.dataClose = `</${prefix}sheetData`;
    this.phase = 'rows';
  }

  private scanRows(): void {
    const s = this.pending;
    let pos = 0;
    for (;;) {
      const lt = s.indexOf('<', pos);
      if (lt < 0) {
        pos = s.length;
        break;
      }
      // Enough text to tell the element apart.
      if (s.length - lt < this.dataClose.length + 1) {
        pos = lt;
        break;
      }
      if (s.startsWith(this.dataClose, lt) && endsName(s.charCodeAt(lt + this.dataClose.length), false)) {
        this.out.push(s.slice(lt));
        this.pending = '';
        this.phase = 'tail';
        return;
      }
      if (!(s.startsWith(this.rowOpen, lt) && endsName(s.charCodeAt(lt + this.rowOpen.length), true))) {
        // Only rows belong here.
        this.phase = 'unsure';
        this.pending = '';
        return;
      }
      const tag = rowTag(s, lt + this.rowOpen.length);
      if (tag === NEED_MORE) {
        pos = lt;
        break;
      }
      // Unnumbered rows count on from the one before; keep the sheet whole.
      if (tag === MALFORMED || tag.number < 0) {
        this.phase = 'unsure';
        this.pending = '';
        return;
      }
      const { number } = tag;
      let end: number;
      if (tag.empty) {
        end = tag.end;
      } else {
        const close = s.indexOf(this.rowClose, tag.end);
        if (close < 0) {
          pos = lt;
          break;
        }
        end = close + this.rowClose.length;
      }
      if (number <= this.cap) this.out.push(s.slice(lt, end));
      pos = end;
    }
    this.pending = s.slice(pos);
  }
}

/** A part that inflates to more than its declared size: the container lies, and is not read further. */
export class PartLargerThanDeclared extends Error {
  override name = 'PartLargerThanDeclared';
}

/**
 * Inflates one entry piece by piece, refusing once it produces more than `cap`
 * bytes; `sink` returning false stops the inflating there.
 */
export async function inflateEntry(data: Uint8Array, method: number, sink: (bytes: Uint8Array) => boolean | void, cap: number): Promise<void> {
  if (method === METHOD_STORED) {
    sink(data);
    return;
  }
  const source = new ReadableStream<BufferSource>({
    start(controller) {
      controller.enqueue(data as Uint8Array<ArrayBuffer>);
      controller.close();
    },
  });
  const reader = source.pipeThrough(new DecompressionStream('deflate-raw')).getReader();
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.length;
    if (total > cap) {
      reader.cancel().catch(() => undefined);
      throw new PartLargerThanDeclared('part larger than declared');
    }
    if (sink(value) === false) {
      reader.cancel().catch(() => undefined);
      return;
    }
  }
}

/** Inflates one entry as a stream of texts, refusing once it produces more than `cap` bytes. */
async function streamEntry(data: Uint8Array, method: number, sink: (text: string) => void, cap: number): Promise<void> {
  const decoder = new TextDecoder('utf-8');
  await inflateEntry(data, method, (bytes) => sink(decoder.decode(bytes, { stream: true })), cap);
  sink(decoder.decode());
}

/** The worksheet cut after row `cap`, as UTF-8 bytes, or null to keep it whole. */
export async function cutWorksheet(data: Uint8Array, entry: DirectoryEntry, cap: number): Promise<Uint8Array | null> {
  const cutter = new SheetCutter(cap);
  await streamEntry(data, entry.method, (text) => cutter.push(text), Math.min(entry.size, MAX_ENTRY_UNCOMPRESSED));
  const xml = cutter.finish();
  return xml === null ? null : new TextEncoder().encode(xml);
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

interface OutEntry {
  name: Uint8Array;
  method: number;
  crc: number;
  compressedSize: number;
  size: number;
  data: Uint8Array;
  dir: boolean;
}

/** A plain ZIP (no ZIP64: every part here is well under 4 GB) of the given entries, in order. */
function writeZip(entries: readonly OutEntry[]): Uint8Array {
  let total = 22;
  for (const e of entries) total += 30 + e.name.length + e.data.length + 46 + e.name.length;
  const out = new Uint8Array(total);
  const view = new DataView(out.buffer);
  const offsets: number[] = [];
  let p = 0;
  const header = (sig: number, e: OutEntry, central: boolean): void => {
    view.setUint32(p, sig, true);
    p += 4;
    if (central) {
      view.setUint16(p, 20, true);
      p += 2;
    }
    view.setUint16(p, 20, true); // version needed
    view.setUint16(p + 2, 0x0800, true); // names are UTF-8
    view.setUint16(p + 4, e.method, true);
    view.setUint32(p + 6, 0x00210000, true); // 1980-01-01 00:00
    view.setUint32(p + 10, e.crc, true);
    view.setUint32(p + 14, e.compressedSize, true);
    view.setUint32(p + 18, e.size, true);
    view.setUint16(p + 22, e.name.length, true);
    view.setUint16(p + 24, 0, true);
    p += 26;
  };
  for (const e of entries) {
    offsets.push(p);
    header(0x04034b50, e, false);
    out.set(e.name, p);
    p += e.name.length;
    out.set(e.data, p);
    p += e.data.length;
  }
  const directory = p;
  entries.forEach((e, i) => {
    header(0x02014b50, e, true);
    view.setUint16(p, 0, true); // comment length
    view.setUint16(p + 2, 0, true); // disk
    view.setUint16(p + 4, 0, true); // internal attributes
    view.setUint32(p + 6, e.dir ? 0x10 : 0, true);
    view.setUint32(p + 10, offsets[i], true);
    p += 14;
    out.set(e.name, p);
    p += e.name.length;
  });
  view.setUint32(p, 0x06054b50, true);
  view.setUint16(p + 8, entries.length, true);
  view.setUint16(p + 10, entries.length, true);
  view.setUint32(p + 12, p - directory, true);
  view.setUint32(p + 16, directory, true);
  return out;
}

/**
 * The workbook with every worksheet cut after row `cap` (see `SheetCutter`);
 * every other entry is carried over as stored. A container this cannot walk
 * is returned untouched, for the workbook reader to accept or refuse itself.
 */
export function cutWorkbook(bytes: Uint8Array, cap: number): Promise<Uint8Array> {
  return rebuildWorkbook(bytes, (path, data, entry) => (WORKSHEET.test(path) ? cutWorksheet(data, entry, cap) : Promise.resolve(null)));
}

/**
 * The workbook with each entry `cutEntry` gives new contents for (null keeps the
 * entry as stored), or `bytes` itself when nothing was cut or the container
 * cannot be walked.
 */
export async function rebuildWorkbook(
  bytes: Uint8Array,
  cutEntry: (path: string, data: Uint8Array, entry: DirectoryEntry) => Promise<Uint8Array | null>,
): Promise<Uint8Array> {
  const entries = readZipDirectory(bytes);
  if (entries === null || entries.some((e) => !e.dir && !entryReadable(e))) return bytes;
  const encoder = new TextEncoder();
  const out: OutEntry[] = [];
  let cut = false;
  for (const entry of entries) {
    const name = encoder.encode(entry.path);
    if (entry.dir) {
      out.push({ name, method: METHOD_STORED, crc: 0, compressedSize: 0, size: 0, data: new Uint8Array(0), dir: true });
      continue;
    }
    let data: Uint8Array;
    try {
      data = entryData(bytes, entry);
    } catch {
      return bytes;
    }
    const path = entry.path.startsWith('/') ? entry.path.slice(1) : entry.path;
    // A sheet this cannot cut (damaged data included) goes to the reader whole, which then decides;
    // one that inflates past its declared size would only be inflated again, without a cap.
    const sheet = await cutEntry(path, data, entry).catch((err: unknown) => {
      if (err instanceof PartLargerThanDeclared) throw err;
      return null;
    });
    if (sheet) {
      cut = true;
      out.push({ name, method: METHOD_STORED, crc: crc32(sheet), compressedSize: sheet.length, size: sheet.length, data: sheet, dir: false });
    } else {
      out.push({ name, method: entry.method, crc: entry.crc32, compressedSize: data.length, size: entry.size, data, dir: false });
    }
  }
  return cut ? writeZip(out) : bytes;
}
