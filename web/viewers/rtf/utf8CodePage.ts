// Documents that declare the UTF-8 code page (\ansicpg65001, written by mail programs and
// HTML converters): the RTF library has a table for every single- and double-byte code page
// but none for UTF-8, and fails on the first \'hh escape. Such a document is rewritten before
// the library reads it: every UTF-8 sequence, escaped or raw, becomes a \uN keyword (with the
// replacement characters the current \uc count asks for), and the code page becomes 1252,
// which reads the bytes left over (ASCII, stray bytes) as before.

const BACKSLASH = 0x5c;
const OPEN = 0x7b;
const CLOSE = 0x7d;
const QUOTE = 0x27;

const HEAD_BYTES = 64 * 1024;

/** A byte buffer that grows by doubling. */
class Bytes {
  private data: Uint8Array;
  private length = 0;
  constructor(capacity: number) {
    this.data = new Uint8Array(Math.max(16, capacity));
  }
  push(...values: number[]): void {
    for (const v of values) this.byte(v);
  }
  byte(value: number): void {
    if (this.length === this.data.length) {
      const grown = new Uint8Array(this.data.length * 2);
      grown.set(this.data);
      this.data = grown;
    }
    this.data[this.length++] = value;
  }
  bytes(): Uint8Array {
    return this.data.slice(0, this.length);
  }
}
const latin1 = new TextDecoder('latin1');
const ascii = new TextEncoder();

/** Whether the document's header declares the UTF-8 code page. */
export function declaresUtf8(bytes: Uint8Array): boolean {
  return /\\ansicpg65001(?![0-9])/.test(latin1.decode(bytes.subarray(0, HEAD_BYTES)));
}

const isLetter = (b: number) => (b >= 0x41 && b <= 0x5a) || (b >= 0x61 && b <= 0x7a);
const isDigit = (b: number) => b >= 0x30 && b <= 0x39;
const hexValue = (b: number): number => {
  if (b >= 0x30 && b <= 0x39) return b - 0x30;
  if (b >= 0x41 && b <= 0x46) return b - 0x37;
  if (b >= 0x61 && b <= 0x66) return b - 0x57;
  return -1;
};

/** Length of the valid UTF-8 sequence of more than one byte starting at `bytes[i]`, or 0. */
function sequenceLength(bytes: readonly number[], i: number): number {
  const lead = bytes[i];
  const need = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
  if (need === 0 || i + need > bytes.length) return 0;
  for (let k = 1; k < need; k++) if ((bytes[i + k] & 0xc0) !== 0x80) return 0;
  const second = bytes[i + 1];
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if (lead === 0xe0 && second < 0xa0) return 0;
  if (lead === 0xed && second > 0x9f) return 0;
  if (lead === 0xf0 && second < 0x90) return 0;
  if (lead === 0xf4 && second > 0x8f) return 0;
  return need;
}

/** The UTF-16 units of the UTF-8 sequence of `length` bytes at `bytes[i]` (already checked valid). */
function codeUnits(bytes: readonly number[], i: number, length: number): number[] {
  const lead = bytes[i];
  let point = length === 2 ? lead & 0x1f : length === 3 ? lead & 0x0f : lead & 0x07;
  for (let k = 1; k < length; k++) point = (point << 6) | (bytes[i + k] & 0x3f);
  if (point < 0x10000) return [point];
  const rest = point - 0x10000;
  return [0xd800 + (rest >> 10), 0xdc00 + (rest & 0x3ff)];
}

/**
 * The document with its UTF-8 text as \uN keywords and its code page set to 1252, or the
 * document unchanged when it does not declare the UTF-8 code page.
 */
export function rewriteUtf8CodePage(bytes: Uint8Array): Uint8Array {
  if (!declaresUtf8(bytes)) return bytes;
  // Escapes grow four bytes to a keyword of up to nine; plain text stays as long.
  const out = new Bytes(bytes.length + (bytes.length >> 2));
  const put = (text: string) => out.push(...ascii.encode(text));
  // The \uc count of each open group.
  const skip: number[] = [1];
  const skipCount = () => skip[skip.length - 1];
  // A run of bytes (escaped or raw) that may hold UTF-8 sequences, with how each was written.
  let run: number[] = [];
  let escaped: boolean[] = [];
  const flush = () => {
    for (let i = 0; i < run.length; ) {
      const length = sequenceLength(run, i);
      if (length === 0) {
        const b = run[i];
        if (escaped[i]) put(`\\'${b.toString(16).padStart(2, '0')}`);
        else out.byte(b);
        i++;
        continue;
      }
      for (const unit of codeUnits(run, i, length)) {
        const uc = skipCount();
        // A count of 0 needs a delimiter, or a digit after the keyword would join its number.
        put(`\\u${unit > 0x7fff ? unit - 0x10000 : unit}${uc === 0 ? ' ' : '?'.repeat(uc)}`);
      }
      i += length;
    }
    run = [];
    escaped = [];
  };

  const n = bytes.length;
  let i = 0;
  while (i < n) {
    const b = bytes[i];
    if (b === BACKSLASH && i + 3 < n && bytes[i + 1] === QUOTE && hexValue(bytes[i + 2]) >= 0 && hexValue(bytes[i + 3]) >= 0) {
      run.push(hexValue(bytes[i + 2]) * 16 + hexValue(bytes[i + 3]));
      escaped.push(true);
      i += 4;
      continue;
    }
    if (b >= 0x80) {
      run.push(b);
      escaped.push(false);
      i++;
      continue;
    }
    flush();
    if (b === OPEN) {
      skip.push(skipCount());
      out.byte(b);
      i++;
    } else if (b === CLOSE) {
      if (skip.length > 1) skip.pop();
      out.byte(b);
      i++;
    } else if (b === BACKSLASH && i + 1 < n && isLetter(bytes[i + 1])) {
      let j = i + 1;
      while (j < n && isLetter(bytes[j])) j++;
      const word = latin1.decode(bytes.subarray(i + 1, j));
      let k = j;
      if (k < n && bytes[k] === 0x2d) k++;
      while (k < n && isDigit(bytes[k])) k++;
      const digits = latin1.decode(bytes.subarray(j, k));
      const param = digits === '' || digits === '-' ? null : Number(digits);
      if (k < n && bytes[k] === 0x20) k++;
      if (word === 'ansicpg' && param === 65001) {
        put(`\\ansicpg1252${k > j + digits.length ? ' ' : ''}`);
      } else {
        for (let m = i; m < k; m++) out.byte(bytes[m]);
      }
      if (word === 'uc' && param !== null && param >= 0) skip[skip.length - 1] = param;
      i = k;
      // Binary data is copied as it stands.
      if (word === 'bin' && param !== null && param > 0) {
        const end = Math.min(n, i + param);
        for (let m = i; m < end; m++) out.byte(bytes[m]);
        i = end;
      }
    } else if (b === BACKSLASH && i + 1 < n) {
      // A control symbol (\\, \{, \}, \~, ...): two bytes as they stand.
      out.push(b, bytes[i + 1]);
      i += 2;
    } else {
      out.byte(b);
      i++;
    }
  }
  flush();
  return out.bytes();
}
