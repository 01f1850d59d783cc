import { MAX_ENTRY_UNCOMPRESSED, formatBytes } from '../../shell/limits';

/** Prefix of the failure that marks an entry whose produced bytes passed the cap. */
export const ZIP_ENTRY_OVER_LIMIT = '该条目解压后超过单条目上限';

/** Marks an entry that produced more bytes than its directory record declares. */
export const ZIP_ENTRY_SIZE_MISMATCH = '条目解压后大于其声明的大小';

/** The part of jszip's entry stream this reader relies on. */
export interface EntryStream {
  on(event: 'data', fn: (chunk: Uint8Array) => void): EntryStream;
  on(event: 'error', fn: (error: unknown) => void): EntryStream;
  on(event: 'end', fn: () => void): EntryStream;
  resume(): EntryStream;
  pause(): EntryStream;
}

export interface StreamableEntry {
  internalStream(type: 'uint8array'): EntryStream;
}

export function isOverLimit(error: unknown): boolean {
  return error instanceof Error && error.message.startsWith(ZIP_ENTRY_OVER_LIMIT);
}

/**
 * Reads one entry through its decompressing stream, counting the bytes actually
 * produced: declared sizes can lie. Past `cap` the retained chunks are dropped
 * and the read fails at once. Past `declared` (when given) the entry is known to
 * be damaged; nothing more is retained, but counting goes on so that a bomb still
 * ends in the over-limit failure rather than reading as mere damage.
 */
export function readEntryCapped(
  entry: StreamableEntry,
  cap: number = MAX_ENTRY_UNCOMPRESSED,
  declared?: number,
): Promise<Uint8Array> {
  return new Promise<Uint8Array>((resolve, reject) => {
    let chunks: Uint8Array[] = [];
    let total = 0;
    let settled = false;
    let lying = false;
    const finish = (fn: () => void) => {
      if (settled) return;
      settled = true;
      chunks = [];
      fn();
    };
    let stream: EntryStream;
    try {
      stream = entry.internalStream('uint8array');
    } catch (error) {
      reject(error);
      return;
    }
    stream
      .on('data', (chunk: Uint8Array) => {
        if (settled) return;
        total += chunk.length;
        if (total > cap) {
          stream.pause();
          finish(() => reject(new Error(`${ZIP_ENTRY_OVER_LIMIT} ${formatBytes(cap)}`)));
          return;
        }
        if (declared !== undefined && total > declared) {
          lying = true;
          chunks = [];
        }
        if (!lying) chunks.push(chunk);
      })
      .on('error', (error: unknown) => finish(() => reject(error)))
      .on('end', () => {
        if (settled) return;
        if (lying) {
          finish(() => reject(new Error(ZIP_ENTRY_SIZE_MISMATCH)));
          return;
        }
        const out = new Uint8Array(total);
        let at = 0;
        for (const chunk of chunks) {
          out.set(chunk, at);
          at += chunk.length;
        }
        finish(() => resolve(out));
      })
      .resume();
  });
}
