// Embedded fonts as some OFD writers store them: a table directory out of tag
// order, a table tag in the wrong case ("os/2"), a character map whose closing
// 0xFFFF segment points past the glyphs. The platform's font sanitiser refuses
// each; the directory and that one segment are put right, nothing else.

const KNOWN_TAGS = ['OS/2', 'cmap', 'glyf', 'head', 'hhea', 'hmtx', 'loca', 'maxp', 'name', 'post', 'cvt ', 'fpgm', 'prep', 'gasp', 'CFF ', 'GSUB', 'GPOS', 'GDEF', 'kern', 'vhea', 'vmtx'];
const CANONICAL = new Map(KNOWN_TAGS.map((t) => [t.toLowerCase(), t]));
const VERSIONS = [0x00010000, 0x4f54544f, 0x74727565];

/** The font with its table directory put right, or null when it is not an sfnt or needs nothing. */
export function repairSfnt(bytes: Uint8Array): Uint8Array | null {
  if (bytes.length < 12) return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (!VERSIONS.includes(view.getUint32(0))) return null;
  const n = view.getUint16(4);
  if (n === 0 || 12 + n * 16 > bytes.length) return null;
  const records: { tag: string; raw: Uint8Array }[] = [];
  for (let i = 0; i < n; i++) {
    const at = 12 + i * 16;
    const raw = bytes.slice(at, at + 16);
    const tag = String.fromCharCode(...raw.subarray(0, 4));
    const fixed = CANONICAL.get(tag.toLowerCase()) ?? tag;
    for (let k = 0; k < 4; k++) raw[k] = fixed.charCodeAt(k);
    records.push({ tag: fixed, raw });
  }
  const sorted = [...records].sort((a, b) => (a.tag < b.tag ? -1 : a.tag > b.tag ? 1 : 0));
  let changed = sorted.some((r, i) => r.tag !== String.fromCharCode(...bytes.subarray(12 + i * 16, 16 + i * 16)));
  const out = bytes.slice();
  sorted.forEach((r, i) => out.set(r.raw, 12 + i * 16));
  const cmap = sorted.find((r) => r.tag === 'cmap');
  if (cmap) {
    const rv = new DataView(cmap.raw.buffer);
    changed = closeCmapSegments(out, rv.getUint32(8), rv.getUint32(12)) || changed;
  }
  return changed ? out : null;
}

/** Sets the closing 0xFFFF segment of each format 4 subtable to map to glyph 0; true when one changed. */
function closeCmapSegments(font: Uint8Array, offset: number, length: number): boolean {
  const end = offset + length;
  if (offset + 4 > font.length || end > font.length) return false;
  const view = new DataView(font.buffer, font.byteOffset, font.byteLength);
  let changed = false;
  const count = view.getUint16(offset + 2);
  for (let i = 0; i < count && offset + 4 + i * 8 + 8 <= end; i++) {
    const sub = offset + view.getUint32(offset + 4 + i * 8 + 4);
    if (sub + 14 > end || view.getUint16(sub) !== 4) continue;
    const segs = view.getUint16(sub + 6) / 2;
    const ends = sub + 14;
    const starts = ends + segs * 2 + 2;
    const deltas = starts + segs * 2;
    const ranges = deltas + segs * 2;
    if (ranges + segs * 2 > end) continue;
    const last = segs - 1;
    if (
      view.getUint16(ends + last * 2) === 0xffff &&
      view.getUint16(starts + last * 2) === 0xffff &&
      view.getUint16(ranges + last * 2) === 0 &&
      view.getUint16(deltas + last * 2) !== 1
    ) {
      view.setUint16(deltas + last * 2, 1);
      changed = true;
    }
  }
  return changed;
}
