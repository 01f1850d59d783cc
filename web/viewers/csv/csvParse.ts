// Delimited text (RFC 4180): fields split by one delimiter, records by CR, LF
// or CR LF; a field in double quotes may hold delimiters, line breaks and
// doubled quotes. The parser is fed text piece by piece and keeps only the
// records it was asked for, so a file is never parsed whole to show its start.

export const DELIMITERS = [',', ';', '\t', '|'] as const;
export type Delimiter = (typeof DELIMITERS)[number];

/** Fields of one record beyond this are dropped (Excel's widest sheet). */
export const MAX_FIELDS = 16384;
/** Characters of one field kept for showing; the rest is cut with an ellipsis. */
export const MAX_FIELD_CHARS = 32767;

export class CsvParser {
  readonly rows: string[][] = [];
  /** Set when a record had more fields, or a field more characters, than are kept. */
  clipped = false;
  private row: string[] = [];
  private field = '';
  private fieldChars = 0;
  private quoted = false;
  private inQuotes = false;
  /** A quote inside quotes: either the end of the field or the first of a doubled pair. */
  private pendingQuote = false;
  private afterCr = false;

  constructor(
    private readonly delimiter: string,
    /** Records to keep; parsing stops once they are complete. */
    private readonly limit = Number.POSITIVE_INFINITY,
  ) {}

  get done(): boolean {
    return this.rows.length >= this.limit;
  }

  private append(text: string): void {
    if (this.fieldChars >= MAX_FIELD_CHARS) {
      this.clipped = true;
      return;
    }
    const room = MAX_FIELD_CHARS - this.fieldChars;
    const kept = text.length > room ? text.slice(0, room) : text;
    if (kept.length < text.length) this.clipped = true;
    this.field += kept;
    this.fieldChars += kept.length;
  }

  private endField(): void {
    if (this.row.length < MAX_FIELDS) this.row.push(this.fieldChars >= MAX_FIELD_CHARS ? `${this.field}…` : this.field);
    else this.clipped = true;
    this.field = '';
    this.fieldChars = 0;
    this.quoted = false;
  }

  private endRow(): void {
    this.endField();
    this.rows.push(this.row);
    this.row = [];
  }

  /** Parses the next piece of text; returns false once the wanted records are complete. */
  feed(text: string): boolean {
    const d = this.delimiter;
    let i = 0;
    const n = text.length;
    while (i < n && !this.done) {
      if (this.inQuotes) {
        if (this.pendingQuote) {
          this.pendingQuote = false;
          if (text[i] === '"') {
            this.append('"');
            i++;
            continue;
          }
          this.inQuotes = false;
          continue;
        }
        const q = text.indexOf('"', i);
        if (q < 0) {
          this.append(text.slice(i));
          return true;
        }
        this.append(text.slice(i, q));
        this.pendingQuote = true;
        i = q + 1;
        continue;
      }
      const c = text[i];
      if (this.afterCr) {
        this.afterCr = false;
        if (c === '\n') {
          i++;
          continue;
        }
      }
      if (c === d) {
        this.endField();
        i++;
      } else if (c === '\n') {
        this.endRow();
        i++;
      } else if (c === '\r') {
        this.endRow();
        this.afterCr = true;
        i++;
      } else if (c === '"') {
        if (this.fieldChars === 0 && !this.quoted) {
          this.quoted = true;
          this.inQuotes = true;
        } else {
          // A quote inside an unquoted field, or after the closing one, is kept as it is.
          this.append('"');
        }
        i++;
      } else {
        // A run of plain characters up to the next special one.
        let j = i + 1;
        while (j < n) {
          const x = text[j];
          if (x === d || x === '\n' || x === '\r' || x === '"') break;
          j++;
        }
        this.append(text.slice(i, j));
        i = j;
      }
    }
    return !this.done;
  }

  /** Ends the text: a last record without a line break still counts. */
  finish(): string[][] {
    if (this.done) return this.rows;
    if (this.pendingQuote) this.inQuotes = false;
    if (this.fieldChars > 0 || this.row.length > 0 || this.quoted) this.endRow();
    return this.rows;
  }
}

export function parseCsv(text: string, delimiter: string, limit = Number.POSITIVE_INFINITY): string[][] {
  const p = new CsvParser(delimiter, limit);
  p.feed(text);
  return p.finish();
}

/**
 * The delimiter of a sample: the candidate that splits the first records into
 * the same number of fields most often, more than one field each. Quoted
 * fields are skipped while counting. Without a clear winner: tab for a .tsv
 * name, else a comma.
 */
export function sniffDelimiter(sample: string, name = ''): Delimiter {
  const preferred: Delimiter = /\.tsv$/i.test(name) ? '\t' : ',';
  let best: { d: Delimiter; score: number } | null = null;
  for (const d of DELIMITERS) {
    const rows = parseCsv(sample, d, 21).slice(0, 20);
    // The last record of a sample may be cut short.
    if (rows.length > 2) rows.pop();
    const counts = rows.map((r) => r.length).filter((c) => c > 1);
    if (counts.length === 0) continue;
    const freq = new Map<number, number>();
    for (const c of counts) freq.set(c, (freq.get(c) ?? 0) + 1);
    const [mode, times] = [...freq].sort((a, b) => b[1] - a[1] || b[0] - a[0])[0];
    // Consistency first, then width.
    const score = (times / rows.length) * 1000 + Math.min(mode, 999);
    if (!best || score > best.score || (score === best.score && d === preferred)) best = { d, score };
  }
  return best?.d ?? preferred;
}

const NUMBERISH = /^\s*[-+]?(\d[\d,]*(\.\d+)?|\.\d+)(e[-+]?\d+)?%?\s*$|^\s*\d{4}[-/.]\d{1,2}[-/.]\d{1,2}/i;

/**
 * Whether the first record names the columns: every field filled, none a number
 * or a date, no two alike, and a later record with a number where the first has
 * a name (or only text throughout, with more than one record).
 */
export function guessHeader(rows: readonly (readonly string[])[]): boolean {
  if (rows.length < 2) return false;
  const [first, ...rest] = rows;
  if (first.length === 0 || first.some((f) => f.trim() === '' || NUMBERISH.test(f))) return false;
  if (new Set(first.map((f) => f.trim())).size !== first.length) return false;
  const sample = rest.slice(0, 20);
  const numericBelow = sample.some((r) => r.some((f) => NUMBERISH.test(f)));
  if (numericBelow) return true;
  // All text: a header when its fields are shorter than the data below them.
  const avg = (r: readonly string[]) => r.reduce((s, f) => s + f.length, 0) / Math.max(1, r.length);
  const below = sample.reduce((s, r) => s + avg(r), 0) / sample.length;
  return avg(first) < below;
}
