// The picture of an electronic seal. Seal files (and the signed values that
// embed them) are DER-encoded; in every version the picture is a short IA5
// string naming its type ("png", "ofd", …) followed by an octet string with
// its bytes. The structure is walked with every length checked against the
// buffer; the signature itself is not checked.

export interface SealPicture {
  type: 'png' | 'jpeg' | 'gif' | 'bmp' | 'ofd';
  data: Uint8Array;
}

const TYPES: Record<string, SealPicture['type']> = { png: 'png', jpg: 'jpeg', jpeg: 'jpeg', gif: 'gif', bmp: 'bmp', ofd: 'ofd' };

const MAX_NODES = 100_000;
const MAX_DEPTH = 32;

interface Tlv {
  tag: number;
  constructed: boolean;
  start: number;
  end: number;
}

/** The element at `at`, or null when its header or length does not fit before `limit`. */
function readTlv(b: Uint8Array, at: number, limit: number): Tlv | null {
  if (at + 2 > limit) return null;
  const tag = b[at];
  if ((tag & 0x1f) === 0x1f) return null; // multi-byte tags do not occur in seals
  let len = b[at + 1];
  let p = at + 2;
  if (len & 0x80) {
    const n = len & 0x7f;
    if (n === 0 || n > 4 || p + n > limit) return null;
    len = 0;
    for (let i = 0; i < n; i++) len = len * 256 + b[p + i];
    p += n;
  }
  if (p + len > limit) return null;
  return { tag, constructed: (tag & 0x20) !== 0, start: p, end: p + len };
}

/** The first seal picture found in a DER structure, or null. */
export function findSealPicture(bytes: Uint8Array): SealPicture | null {
  let nodes = 0;
  const walk = (from: number, to: number, depth: number): SealPicture | null => {
    let at = from;
    let pendingType: SealPicture['type'] | null = null;
    while (at < to && nodes++ < MAX_NODES) {
      const tlv = readTlv(bytes, at, to);
      if (!tlv) return null;
      if (tlv.tag === 0x16 && tlv.end - tlv.start <= 8) {
        const name = String.fromCharCode(...bytes.subarray(tlv.start, tlv.end)).toLowerCase();
        pendingType = TYPES[name] ?? null;
      } else if (tlv.tag === 0x04 && pendingType) {
        return { type: pendingType, data: bytes.subarray(tlv.start, tlv.end) };
      } else {
        pendingType = null;
        if (tlv.constructed && depth < MAX_DEPTH) {
          const found = walk(tlv.start, tlv.end, depth + 1);
          if (found) return found;
        } else if (tlv.tag === 0x04 && depth < MAX_DEPTH && tlv.end - tlv.start > 2 && bytes[tlv.start] === 0x30) {
          // A seal carried inside an octet string (the signed value of the newer versions).
          const inner = readTlv(bytes, tlv.start, tlv.end);
          if (inner && inner.end === tlv.end) {
            const found = walk(tlv.start, tlv.end, depth + 1);
            if (found) return found;
          }
        }
      }
      at = tlv.end;
    }
    return null;
  };
  return walk(0, bytes.length, 0);
}

export const SEAL_MIME: Record<Exclude<SealPicture['type'], 'ofd'>, string> = {
  png: 'image/png',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  bmp: 'image/bmp',
};
