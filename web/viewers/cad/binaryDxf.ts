// Binary DXF holds the same group-code / value pairs as the text form, with each value stored
// in the binary type its group code implies. The drawing parser reads only the text form, so the
// pairs are written out as text; string values keep their bytes for the code-page recovery.

export const BINARY_DXF_SENTINEL_LENGTH = 22;

type ValueKind = 'string' | 'double' | 'int16' | 'int32' | 'int64' | 'bool' | 'chunk';

const RANGES: ReadonlyArray<readonly [number, number, ValueKind]> = [
  [0, 9, 'string'],
  [10, 59, 'double'],
  [60, 79, 'int16'],
  [90, 99, 'int32'],
  [100, 109, 'string'],
  [110, 149, 'double'],
  [160, 169, 'int64'],
  [170, 179, 'int16'],
  [210, 239, 'double'],
  [270, 289, 'int16'],
  [290, 299, 'bool'],
  [300, 309, 'string'],
  [310, 319, 'chunk'],
  [320, 369, 'string'],
  [370, 389, 'int16'],
  [390, 399, 'string'],
  [400, 409, 'int16'],
  [410, 419, 'string'],
  [420, 429, 'int32'],
  [430, 439, 'string'],
  [440, 459, 'int32'],
  [460, 469, 'double'],
  [470, 481, 'string'],
  [999, 999, 'string'],
  [1000, 1003, 'string'],
  [1004, 1004, 'chunk'],
  [1005, 1009, 'string'],
  [1010, 1059, 'double'],
  [1060, 1070, 'int16'],
  [1071, 1071, 'int32'],
];

export function valueKindOf(code: number): ValueKind | null {
  for (const [from, to, kind] of RANGES) if (code >= from && code <= to) return kind;
  return null;
}

// Fixed-size values: their width and how to read one, little-endian.
const NUMBERS: Readonly<Record<'double' | 'int16' | 'int32' | 'int64' | 'bool', { size: number; read(view: DataView, at: number): number | bigint }>> = {
  double: { size: 8, read: (v, at) => v.getFloat64(at, true) },
  int16: { size: 2, read: (v, at) => v.getInt16(at, true) },
  int32: { size: 4, read: (v, at) => v.getInt32(at, true) },
  int64: { size: 8, read: (v, at) => v.getBigInt64(at, true) },
  bool: { size: 1, read: (v, at) => v.getUint8(at) },
};

export class BinaryDxfError extends Error {
  override name = 'BinaryDxfError';
}

const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).toUpperCase().padStart(2, '0'));

/**
 * The text form of a binary DXF (`bytes` begins with the sentinel). Group codes take two bytes
 * from R13 on and one byte before (255 escaping a two-byte code); which one is told by the
 * first pair, always `0` / `SECTION`. Fails on a code of unknown type or a value cut short.
 */
export function binaryDxfToText(bytes: Uint8Array): Uint8Array {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const wide = bytes[BINARY_DXF_SENTINEL_LENGTH] === 0 && bytes[BINARY_DXF_SENTINEL_LENGTH + 1] === 0;
  // Text is about twice the binary size; the buffer grows when it is not.
  let out = new Uint8Array(Math.max(1024, bytes.length * 2));
  let size = 0;
  const room = (n: number) => {
    if (size + n <= out.length) return;
    const grown = new Uint8Array(Math.max(out.length * 2, size + n));
    grown.set(out.subarray(0, size));
    out = grown;
  };
  const emit = (part: Uint8Array) => {
    room(part.length + 1);
    out.set(part, size);
    size += part.length;
    out[size++] = 0x0a;
  };
  const emitLine = (text: string) => {
    room(text.length + 1);
    for (let i = 0; i < text.length; i++) out[size++] = text.charCodeAt(i);
    out[size++] = 0x0a;
  };
  let at = BINARY_DXF_SENTINEL_LENGTH;
  const need = (n: number) => {
    if (at + n > bytes.length) throw new BinaryDxfError(`binary DXF cut short at byte ${at}`);
  };
  const readCode = (): number => {
    if (wide) {
      need(2);
      const code = view.getInt16(at, true);
      at += 2;
      return code;
    }
    need(1);
    const small = bytes[at++];
    if (small !== 255) return small;
    need(2);
    const code = view.getInt16(at, true);
    at += 2;
    return code;
  };
  // A file without EOF ends where its bytes do.
  while (at < bytes.length) {
    const code = readCode();
    const kind = valueKindOf(code);
    if (!kind) throw new BinaryDxfError(`binary DXF group code ${code} at byte ${at} has no known type`);
    emitLine(String(code));
    switch (kind) {
      case 'string': {
        const stop = bytes.indexOf(0, at);
        if (stop < 0) throw new BinaryDxfError(`binary DXF string at byte ${at} has no end`);
        const value = bytes.subarray(at, stop);
        at = stop + 1;
        emit(value);
        if (code === 0 && value.length === 3 && value[0] === 0x45 && value[1] === 0x4f && value[2] === 0x46) return out.subarray(0, size);
        break;
      }
      case 'double':
      case 'int16':
      case 'int32':
      case 'int64':
      case 'bool': {
        const { size: width, read } = NUMBERS[kind];
        need(width);
        emitLine(String(read(view, at)));
        at += width;
        break;
      }
      case 'chunk': {
        need(1);
        const length = bytes[at++];
        need(length);
        let hex = '';
        for (let i = 0; i < length; i++) hex += HEX[bytes[at + i]];
        at += length;
        emitLine(hex);
        break;
      }
    }
  }
  return out.subarray(0, size);
}
