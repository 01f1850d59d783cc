// What the data viewer shows, independent of the engines: mode, SQL texts, cell texts.

export type DataMode = 'parquet' | 'sqlite';

export const PARQUET_PREVIEW_ROWS = 100;
export const SQLITE_PREVIEW_ROWS = 200;
export const PARQUET_LABEL = '该 Parquet 文件';
export const SQLITE_LABEL = '该数据库';
export const DATA_UNREADABLE = '无法解析此数据文件（可能已损坏）。';
export const TABLE_UNREADABLE = '无法读取该数据表。';
export const SQLITE_ENCRYPTED = '数据库已加密，暂不支持';
export const PARQUET_ENCRYPTED = 'Parquet 文件已加密，暂不支持';
export const TABLE_LOADING = '正在读取数据表…';

export const TABLE_LIST_SQL = "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'";

/** Chosen from the name alone: only a ".parquet" extension reads as Parquet. */
export function dataMode(fileName: string): DataMode {
  const dot = fileName.lastIndexOf('.');
  return dot >= 0 && fileName.slice(dot + 1).toLowerCase() === 'parquet' ? 'parquet' : 'sqlite';
}

const starts = (head: Uint8Array, text: string) => Array.from(text).every((c, i) => head[i] === c.charCodeAt(0));

/** The format's own magic: PAR1 (or PARE, footer encrypted), or SQLite's header string. */
export const hasParquetMagic = (head: Uint8Array): boolean => starts(head, 'PAR1') || starts(head, 'PARE');
export const hasSqliteMagic = (head: Uint8Array): boolean => starts(head, 'SQLite format 3\0');

/** By the file's leading bytes first; the name only when they are neither format's. */
export function dataModeOf(head: Uint8Array, fileName: string): DataMode {
  if (hasParquetMagic(head)) return 'parquet';
  if (hasSqliteMagic(head)) return 'sqlite';
  return dataMode(fileName);
}

/** An SQL identifier: in double quotes, every double quote inside doubled. */
export function quoteIdentifier(name: string): string {
  return `"${name.replaceAll('"', '""')}"`;
}

export function summaryText(mode: DataMode, tables: number, columns: number): string {
  return mode === 'sqlite'
    ? `数据库表 ${tables} 个 · 预览前 ${SQLITE_PREVIEW_ROWS} 行 · 只读`
    : `列 ${columns} 个 · 预览前 ${PARQUET_PREVIEW_ROWS} 行 · 只读`;
}

/** Longest text one cell shows; a longer value is cut and ends with "…". */
export const CELL_TEXT_LIMIT = 10_000;
/** Most bytes of a byte array one cell lists. */
export const CELL_BYTES_LIMIT = 1_000;

function clip(text: string): string {
  return text.length > CELL_TEXT_LIMIT ? `${text.slice(0, CELL_TEXT_LIMIT)}…` : text;
}

function bytesText(bytes: ArrayLike<number>): string {
  const shown = Array.prototype.slice.call(bytes, 0, CELL_BYTES_LIMIT) as number[];
  return bytes.length > CELL_BYTES_LIMIT ? `${shown.join(',')},…` : shown.join(',');
}

function isBytes(value: unknown): value is ArrayLike<number> {
  return value instanceof Uint8Array || value instanceof Uint8ClampedArray || value instanceof Int8Array;
}

/** Plain text for a structured value (a Parquet record or map): JSON, with the cell rules inside. */
function structuredText(value: object): string {
  try {
    return JSON.stringify(value, (_key, v: unknown) => {
      if (typeof v === 'bigint') return v.toString();
      if (isBytes(v)) return Array.from(v);
      if (typeof v === 'number' && !Number.isFinite(v)) return String(v);
      if (v instanceof Map) return Object.fromEntries(v);
      return v;
    });
  } catch {
    return String(value);
  }
}

/**
 * The text of one cell. Always text: the table never renders a value as markup.
 * Very long values are cut, so 200 rows of megabyte blobs stay a table a page can lay out.
 */
export function cellText(value: unknown): string {
  return clip(fullText(value));
}

function fullText(value: unknown): string {
  if (value === null || value === undefined) return 'NULL';
  switch (typeof value) {
    case 'string':
      return value;
    case 'number':
      // Keeps the sign of negative zero, which the default form drops.
      return Object.is(value, -0) ? '-0' : String(value);
    case 'bigint':
      return value.toString();
    case 'boolean':
      return value ? 'true' : 'false';
    default:
      break;
  }
  if (isBytes(value)) return bytesText(value);
  if (value instanceof Date) return value.toString();
  if (Array.isArray(value)) return clip(value.map(cellText).join(','));
  if (typeof value === 'object') return structuredText(value);
  return String(value);
}
