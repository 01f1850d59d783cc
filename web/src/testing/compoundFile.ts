// Compound files made in tests: a header, the allocation-table sectors that the
// directory's chain needs, and the directory itself, placed at chosen sectors.
// Sectors nobody reads stay zero, so a directory far into a large file costs no work.

export interface CompoundEntry {
  name: string;
  /** 1 storage, 2 stream. */
  type?: 1 | 2;
  /** Entries inside a storage. */
  children?: CompoundEntry[];
}

export interface CompoundOptions {
  /** 9 (512-byte sectors, version 3) or 12 (4096-byte sectors, version 4). */
  shift?: 9 | 12;
  /** Sector ids of the directory's chain, in order; the first are used as needed. */
  directorySectors?: number[];
  /** Make the last directory sector point back at the first. */
  loop?: boolean;
}

const FREE = 0xffffffff;
const END = 0xfffffffe;
const FAT_MARK = 0xfffffffd;
const NONE = 0xffffffff;

interface Flat {
  name: string;
  type: number;
  left: number;
  right: number;
  child: number;
}

/** Flattens `entries` below a root; siblings hang as a right-leaning chain. */
function flatten(entries: CompoundEntry[]): Flat[] {
  const out: Flat[] = [{ name: 'Root Entry', type: 5, left: NONE, right: NONE, child: NONE }];
  const place = (level: CompoundEntry[], parent: number) => {
    let previous = -1;
    for (const entry of level) {
      const index = out.length;
      out.push({ name: entry.name, type: entry.type ?? (entry.children ? 1 : 2), left: NONE, right: NONE, child: NONE });
      if (previous < 0) out[parent].child = index;
      else out[previous].right = index;
      previous = index;
      if (entry.children) place(entry.children, index);
    }
  };
  place(entries, 0);
  return out;
}

export function compoundFile(entries: CompoundEntry[], { shift = 9, directorySectors, loop = false }: CompoundOptions = {}): Uint8Array<ArrayBuffer> {
  const size = 1 << shift;
  const per = size / 4;
  const flat = flatten(entries);
  const perSector = size / 128;
  const needed = Math.ceil(flat.length / perSector);
  const dirIds = (directorySectors ?? Array.from({ length: needed }, (_, i) => i + 1)).slice(0, needed);
  if (dirIds.length < needed) throw new Error('too few directory sectors given');

  // Allocation-table sectors for every table index the chain touches, placed after the directory.
  const tableIndexes = [...new Set(dirIds.map((id) => Math.floor(id / per)))];
  let nextFree = Math.max(...dirIds) + 1;
  const tableAt = new Map<number, number>(tableIndexes.map((n) => [n, nextFree++]));
  // Index sectors for table indexes past the header's 109 slots.
  const slots = per - 1;
  const beyond = tableIndexes.filter((n) => n >= 109);
  const indexCount = beyond.length === 0 ? 0 : Math.floor((Math.max(...beyond) - 109) / slots) + 1;
  const indexIds = Array.from({ length: indexCount }, () => nextFree++);
  const total = nextFree;

  const bytes = new Uint8Array(size * (total + 1));
  const view = new DataView(bytes.buffer);
  const at = (id: number) => (id + 1) * size;
  bytes.set([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]);
  view.setUint16(24, 0x3e, true);
  view.setUint16(26, shift === 9 ? 3 : 4, true);
  view.setUint16(28, 0xfffe, true);
  view.setUint16(30, shift, true);
  view.setUint16(32, 6, true);
  view.setUint32(44, tableIndexes.length, true);
  view.setUint32(48, dirIds[0], true);
  view.setUint32(56, 4096, true);
  view.setUint32(60, END, true);
  view.setUint32(68, indexIds.length > 0 ? indexIds[0] : END, true);
  view.setUint32(72, indexIds.length, true);
  for (let n = 0; n < 109; n++) view.setUint32(76 + 4 * n, tableAt.get(n) ?? FREE, true);

  for (const [n, id] of tableAt) {
    for (let k = 0; k < per; k++) view.setUint32(at(id) + 4 * k, FREE, true);
    if (n >= 109) {
      const which = Math.floor((n - 109) / slots);
      view.setUint32(at(indexIds[which]) + ((n - 109) % slots) * 4, id, true);
    }
    if (Math.floor(id / per) === n) view.setUint32(at(id) + (id % per) * 4, FAT_MARK, true);
  }
  indexIds.forEach((id, i) => view.setUint32(at(id) + slots * 4, i + 1 < indexIds.length ? indexIds[i + 1] : END, true));
  dirIds.forEach((id, i) => {
    const next = i + 1 < dirIds.length ? dirIds[i + 1] : loop ? dirIds[0] : END;
    view.setUint32(at(tableAt.get(Math.floor(id / per))!) + (id % per) * 4, next, true);
  });

  flat.forEach((entry, index) => {
    const base = at(dirIds[Math.floor(index / perSector)]) + (index % perSector) * 128;
    const name = entry.name.slice(0, 31);
    for (let i = 0; i < name.length; i++) view.setUint16(base + 2 * i, name.charCodeAt(i), true);
    view.setUint16(base + 64, (name.length + 1) * 2, true);
    bytes[base + 66] = entry.type;
    view.setUint32(base + 68, entry.left, true);
    view.setUint32(base + 72, entry.right, true);
    view.setUint32(base + 76, entry.child, true);
  });
  return bytes;
}
