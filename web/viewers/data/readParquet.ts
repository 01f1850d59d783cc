// Parquet through hyparquet: only the rows that are shown are decoded.
import { parquetMetadataAsync, parquetRead, parquetSchema, type AsyncBuffer, type Compressors, type FileMetaData } from 'hyparquet';
import { compressors, decompressZstd } from 'hyparquet-compressors';
import { MAX_ENTRY_UNCOMPRESSED } from '../../shell/kit';

/** Most bytes the read may decompress: the same bound as one archive entry. */
export const PARQUET_INFLATE_BUDGET = MAX_ENTRY_UNCOMPRESSED;

export interface ParquetReadLimit {
  /** Rows wanted from the start of the file; all when absent. */
  rows?: number;
}

/** A Blob read in slices: only the footer and the row groups asked for are read. */
export function blobBuffer(blob: Blob): AsyncBuffer {
  return { byteLength: blob.size, slice: (start, end) => blob.slice(start, end).arrayBuffer() };
}

/** Thrown when the row groups to read declare more than the budget once decompressed. */
export class ParquetTooLarge extends Error {
  override name = 'ParquetTooLarge';
  /** The bytes the row groups declare, when that is what passed the budget. */
  constructor(
    message: string,
    readonly declared: number | null = null,
  ) {
    super(message);
  }
}

/** Thrown for a file whose columns (with the footer in the clear) are encrypted. */
export class ParquetEncrypted extends Error {
  override name = 'ParquetEncrypted';
}

/** Whether any column chunk carries encryption metadata instead of (or beside) its plain one. */
export function hasEncryptedColumns(metadata: FileMetaData): boolean {
  return metadata.row_groups.some((group) => group.columns.some((column) => column.crypto_metadata != null || column.encrypted_column_metadata != null));
}

/** Decompressors that stop once the pages, as declared, pass the budget; none writes past its page's size. */
export function budgetedCompressors(budget: number): Compressors {
  let left = budget;
  const spend = (length: number) => {
    left -= length;
    if (left < 0) throw new ParquetTooLarge(`pages inflate past ${budget} bytes`);
  };
  const out: Compressors = {};
  for (const [codec, decode] of Object.entries(compressors) as Array<[keyof Compressors, NonNullable<Compressors[keyof Compressors]>]>) {
    out[codec] = (input, outputLength) => {
      spend(outputLength);
      const result = decode(input, outputLength);
      if (result.length > outputLength) throw new ParquetTooLarge(`a ${codec} page inflates past its declared size`);
      return result;
    };
  }
  // zstd sizes its own output unless given a buffer; give it the declared one.
  out.ZSTD = (input, outputLength) => {
    spend(outputLength);
    return decompressZstd(input, new Uint8Array(outputLength));
  };
  return out;
}

/** The uncompressed bytes the row groups holding rows [0, rowEnd) declare. */
export function declaredInflate(metadata: FileMetaData, rowEnd: number): number {
  let total = 0;
  let first = 0;
  for (const group of metadata.row_groups) {
    if (first >= rowEnd) break;
    for (const column of group.columns) total += Number(column.meta_data?.total_uncompressed_size ?? 0);
    first += Number(group.num_rows);
  }
  return total;
}

/**
 * Column name → that column's values, in the file's column order (null for a
 * missing value). `rows` stops decoding once the wanted rows are complete.
 */
export async function readParquet(source: ArrayBuffer | Blob, limit: ParquetReadLimit = {}): Promise<Map<string, unknown[]>> {
  const file = source instanceof Blob ? blobBuffer(source) : source;
  const metadata = await parquetMetadataAsync(file);
  if (hasEncryptedColumns(metadata)) throw new ParquetEncrypted('encrypted columns');
  const names = parquetSchema(metadata).children.map((child) => child.element.name);
  const total = Number(metadata.num_rows);
  const rowEnd = limit.rows === undefined ? total : Math.min(limit.rows, total);
  const columns = new Map<string, unknown[]>(names.map((name) => [name, []]));
  if (!(rowEnd > 0)) return columns;
  const declared = declaredInflate(metadata, rowEnd);
  if (declared > PARQUET_INFLATE_BUDGET) throw new ParquetTooLarge('row groups inflate past the budget', declared);
  await parquetRead({
    file,
    metadata,
    rowStart: 0,
    rowEnd,
    compressors: budgetedCompressors(PARQUET_INFLATE_BUDGET),
    rowFormat: 'array',
    onComplete: (rows: unknown[][]) => {
      for (const row of rows) names.forEach((name, c) => columns.get(name)?.push(row[c] ?? null));
    },
  });
  return columns;
}
