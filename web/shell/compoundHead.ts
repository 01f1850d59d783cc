// What a compound file (Word, Excel and PowerPoint 97-2003) holds, told from the names of
// the streams at the top of its directory. Only the header, the directory sectors and the
// allocation-table sectors that chain them are read, each at most once and in bounded
// number, so a large or hostile file costs a few small reads here.
import type { FileKind } from './detect';

/** Reads bytes [start, end) of the file; may return fewer at the end of the file. */
export type RangeReader = (start: number, end: number) => Promise<Uint8Array>;

const HEADER_BYTES = 512;
const ENTRY_BYTES = 128;
const HEADER_DIFAT_SLOTS = 109;
const END_OF_CHAIN = 0xfffffffe;
const MAX_REGULAR_SECTOR = 0xfffffffa;
const NO_STREAM = 0xffffffff;
const TYPE_STORAGE = 1;
const TYPE_STREAM = 2;
const TYPE_ROOT = 5;

/** Most directory sectors followed, and most top-level entries visited. */
export const MAX_DIRECTORY_SECTORS = 512;
export const MAX_TOP_ENTRIES = 2048;
/** Most sectors of the allocation table's index chain followed. */
const MAX_TABLE_SECTORS = 128;
/** Most sectors read in all: a damaged directory ends here, unread. */
const MAX_SECTOR_READS = 768;

/** The stream that makes each kind, by its name compared case-insensitively. */
const STREAM_KINDS: ReadonlyArray<readonly [string, FileKind]> = [
  ['worddocument', 'doc'],
  ['workbook', 'xls'],
  ['book', 'xls'],
  ['powerpoint document', 'ppt'],
];

/**
 * The names of the streams and storages directly below the root of a compound file's
 * directory, or null when the structure cannot be read. `head` is the file's first
 * 512 bytes.
 */
export async function topLevelNames(head: Uint8Array, read: RangeReader): Promise<string[] | null> {
  if (head.length < HEADER_BYTES) return null;
  const header = new DataView(head.buffer, head.byteOffset, HEADER_BYTES);
  if (header.getUint16(28, true) !== 0xfffe) return null;
  const shift = header.getUint16(30, true);
  if (shift < 7 || shift > 16) return null;
  const sectorSize = 1 << shift;
  const perTableSector = sectorSize / 4;
  const firstDirectory = header.getUint32(48, true);
  const firstIndexSector = header.getUint32(68, true);
  const indexSectors = header.getUint32(72, true);

  const sectors = new Map<number, DataView | null>();
  let sectorReads = 0;
  const sector = async (id: number): Promise<DataView | null> => {
    if (id > MAX_REGULAR_SECTOR) return null;
    if (sectors.has(id)) return sectors.get(id) ?? null;
    if (++sectorReads > MAX_SECTOR_READS) return null;
    const start = (id + 1) * sectorSize;
    const bytes = await read(start, start + sectorSize);
    const view = bytes.length === sectorSize ? new DataView(bytes.buffer, bytes.byteOffset, sectorSize) : null;
    sectors.set(id, view);
    return view;
  };

  // Where the n-th sector of the allocation table lies: in the header's 109 slots, then in
  // the chain of index sectors, whose last slot each points at the next.
  const indexChain: number[] = [];
  const tableSector = async (n: number): Promise<number | null> => {
    if (n < HEADER_DIFAT_SLOTS) return header.getUint32(76 + 4 * n, true);
    const slots = perTableSector - 1;
    const which = Math.floor((n - HEADER_DIFAT_SLOTS) / slots);
    if (which >= indexSectors || which >= MAX_TABLE_SECTORS) return null;
    while (indexChain.length <= which) {
      const previous = indexChain.length === 0 ? null : await sector(indexChain[indexChain.length - 1]);
      if (indexChain.length > 0 && !previous) return null;
      const next = previous ? previous.getUint32(slots * 4, true) : firstIndexSector;
      if (next > MAX_REGULAR_SECTOR || indexChain.includes(next)) return null;
      indexChain.push(next);
    }
    const view = await sector(indexChain[which]);
    return view ? view.getUint32(((n - HEADER_DIFAT_SLOTS) % slots) * 4, true) : null;
  };

  const nextInChain = async (id: number): Promise<number | null> => {
    const where = await tableSector(Math.floor(id / perTableSector));
    if (where === null) return null;
    const view = await sector(where);
    return view ? view.getUint32((id % perTableSector) * 4, true) : null;
  };

  // The directory's sectors in chain order, followed only as far as an entry asks.
  const chain: number[] = [firstDirectory];
  const seen = new Set<number>(chain);
  const entry = async (index: number): Promise<DataView | null> => {
    const perSector = sectorSize / ENTRY_BYTES;
    const at = Math.floor(index / perSector);
    if (at >= MAX_DIRECTORY_SECTORS) return null;
    while (chain.length <= at) {
      const next = await nextInChain(chain[chain.length - 1]);
      if (next === null || next === END_OF_CHAIN || next > MAX_REGULAR_SECTOR || seen.has(next)) return null;
      seen.add(next);
      chain.push(next);
    }
    const view = await sector(chain[at]);
    if (!view) return null;
    return new DataView(view.buffer, view.byteOffset + (index % perSector) * ENTRY_BYTES, ENTRY_BYTES);
  };

  const root = await entry(0);
  if (!root || root.getUint8(66) !== TYPE_ROOT) return null;
  const names: string[] = [];
  // The top level is a tree of siblings under the root's child; walked without recursion.
  const pending = [root.getUint32(76, true)];
  const visited = new Set<number>();
  while (pending.length > 0) {
    const index = pending.pop()!;
    if (index === NO_STREAM || visited.has(index)) continue;
    if (visited.size >= MAX_TOP_ENTRIES) break;
    visited.add(index);
    const node = await entry(index);
    if (!node) continue;
    const type = node.getUint8(66);
    if (type === TYPE_STREAM || type === TYPE_STORAGE) names.push(entryName(node));
    pending.push(node.getUint32(72, true), node.getUint32(68, true));
  }
  return names;
}

function entryName(node: DataView): string {
  // Length in bytes with the terminating NUL; at most 32 UTF-16 units.
  const bytes = Math.min(node.getUint16(64, true), 64);
  let name = '';
  for (let i = 0; i + 1 < bytes; i += 2) {
    const unit = node.getUint16(i, true);
    if (unit === 0) break;
    name += String.fromCharCode(unit);
  }
  return name;
}

/**
 * The kind a compound file's top-level streams call for, or null when they name none
 * of Word, Excel or PowerPoint. When they name more than one, `preferred` (the kind
 * the file's extension gives) wins if it is among them.
 */
export function kindFromStreams(names: readonly string[], preferred: FileKind): FileKind | null {
  const found: FileKind[] = [];
  const lower = new Set(names.map((n) => n.toLowerCase()));
  for (const [stream, kind] of STREAM_KINDS) {
    if (lower.has(stream) && !found.includes(kind)) found.push(kind);
  }
  if (found.length === 0) return null;
  return found.includes(preferred) ? preferred : found[0];
}
