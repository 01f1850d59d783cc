/**
 * XOR obfuscation of BIFF5/BIFF8 workbook streams ([MS-OFFCRYPTO] 2.3.7,
 * method 1, as [MS-XLS] 2.2.10 applies it). Excel writes a workbook that only
 * protects its structure, or that asks for a password to modify, obfuscated
 * with the fixed password "VelvetSweatshop", and opens it without asking; so
 * does this. Workbooks with a password of their own stay unreadable.
 */

/** The password Excel uses when the person gave none to open the file. */
export const DEFAULT_PASSWORD = 'VelvetSweatshop';

const FILEPASS = 0x002f;
const BOUNDSHEET = 0x0085;
// Records left in the clear: BOF, FILEPASS, USREXCL, FILELOCK, INTERFACEHDR, RRDINFO, RRDHEAD.
const PLAIN = new Set([0x0809, FILEPASS, 0x0194, 0x0195, 0x00e1, 0x0196, 0x0138]);
const EOF = 0x000a;

const PAD = [0xbb, 0xff, 0xff, 0xba, 0xff, 0xff, 0xb9, 0x80, 0x00, 0xbe, 0x0f, 0x00, 0xbf, 0x0f, 0x00];
const INITIAL_CODE = [0xe1f0, 0x1d0f, 0xcc9c, 0x84c0, 0x110c, 0x0e10, 0xf1ce, 0x313e, 0x1872, 0xe139, 0xd40f, 0x84f9, 0x280c, 0xa96a, 0x4ec3];
// prettier-ignore
const XOR_MATRIX = [
  0xaefc, 0x4dd9, 0x9bb2, 0x2745, 0x4e8a, 0x9d14, 0x2a09, 0x7b61, 0xf6c2, 0xfda5, 0xeb6b, 0xc6f7, 0x9dcf, 0x2bbf, 0x4563,
  0x8ac6, 0x05ad, 0x0b5a, 0x16b4, 0x2d68, 0x5ad0, 0x0375, 0x06ea, 0x0dd4, 0x1ba8, 0x3750, 0x6ea0, 0xdd40, 0xd849, 0xa0b3,
  0x5147, 0xa28e, 0x553d, 0xaa7a, 0x44d5, 0x6f45, 0xde8a, 0xad35, 0x4a4b, 0x9496, 0x390d, 0x721a, 0xeb23, 0xc667, 0x9cef,
  0x29ff, 0x53fe, 0xa7fc, 0x5fd9, 0x47d3, 0x8fa6, 0x0f6d, 0x1eda, 0x3db4, 0x7b68, 0xf6d0, 0xb861, 0x60e3, 0xc1c6, 0x93ad,
  0x377b, 0x6ef6, 0xddec, 0x45a0, 0x8b40, 0x06a1, 0x0d42, 0x1a84, 0x3508, 0x6a10, 0xaa51, 0x4483, 0x8906, 0x022d, 0x045a,
  0x08b4, 0x1168, 0x76b4, 0xed68, 0xcaf1, 0x85c3, 0x1ba7, 0x374e, 0x6e9c, 0x3730, 0x6e60, 0xdcc0, 0xa9a1, 0x4363, 0x86c6,
  0x1dad, 0x3331, 0x6662, 0xccc4, 0x89a9, 0x0373, 0x06e6, 0x0dcc, 0x1021, 0x2042, 0x4084, 0x8108, 0x1231, 0x2462, 0x48c4,
];

/** The password as the method takes it: one byte per character, at most 15. */
function passwordBytes(password: string): number[] {
  return Array.from(password.slice(0, 15), (ch) => {
    const code = ch.charCodeAt(0);
    return code & 0xff || code >> 8;
  });
}

/** The 16-bit key the FILEPASS record stores. */
export function xorKey(password: number[]): number {
  let key = INITIAL_CODE[password.length - 1];
  let element = 0x68;
  for (let i = password.length - 1; i >= 0; i--) {
    let ch = password[i];
    for (let bit = 0; bit < 7; bit++, element--, ch <<= 1) {
      if (ch & 0x40) key ^= XOR_MATRIX[element];
    }
  }
  return key;
}

/** The 16-bit password verifier the FILEPASS record stores. */
export function xorVerifier(password: number[]): number {
  let verifier = 0;
  const bytes = [password.length, ...password];
  for (let i = bytes.length - 1; i >= 0; i--) {
    verifier = ((verifier & 0x4000 ? 1 : 0) | ((verifier << 1) & 0x7fff)) ^ bytes[i];
  }
  return verifier ^ 0xce4b;
}

const rotateRight1 = (b: number): number => ((b >> 1) | (b << 7)) & 0xff;

/** The 16 bytes every data byte is combined with, in turn. */
function xorArray(password: number[]): number[] {
  const key = xorKey(password);
  const high = key >> 8;
  const low = key & 0xff;
  const out = new Array<number>(16).fill(0);
  let i = password.length;
  if (i % 2 === 1) {
    out[i] = rotateRight1(PAD[0] ^ high);
    i--;
    out[i] = rotateRight1(password[password.length - 1] ^ low);
  }
  while (i > 0) {
    i--;
    out[i] = rotateRight1(password[i] ^ high);
    i--;
    out[i] = rotateRight1(password[i] ^ low);
  }
  i = 15;
  for (let pad = 15 - password.length; pad > 0; ) {
    out[i--] = rotateRight1(PAD[pad--] ^ high);
    out[i--] = rotateRight1(PAD[pad--] ^ low);
  }
  return out;
}

/**
 * The workbook stream in the clear, without its FILEPASS record (the sheet
 * records' stream offsets moved to match), when the stream is XOR-obfuscated
 * with `password`; null when it is not obfuscated, is encrypted another way,
 * the password does not fit, or the records do not walk cleanly.
 */
export function deobfuscateBiffStream(stream: Uint8Array, password = DEFAULT_PASSWORD): Uint8Array | null {
  const view = new DataView(stream.buffer, stream.byteOffset, stream.byteLength);
  // FILEPASS belongs to the globals, before their end.
  let pass = -1;
  let passLength = 0;
  for (let pos = 0; pos + 4 <= stream.length; ) {
    const type = view.getUint16(pos, true);
    const length = view.getUint16(pos + 2, true);
    if (type === FILEPASS) {
      pass = pos;
      passLength = length;
      break;
    }
    if (type === EOF) return null;
    pos += 4 + length;
  }
  if (pass < 0 || pass + 4 + passLength > stream.length) return null;
  // BIFF8 names the scheme first (0 = XOR); BIFF5 knows only XOR and stores key and verifier alone.
  let at = pass + 4;
  if (passLength === 6) {
    if (view.getUint16(at, true) !== 0) return null;
    at += 2;
  } else if (passLength !== 4) {
    return null;
  }
  const bytes = passwordBytes(password);
  if (bytes.length === 0) return null;
  if (view.getUint16(at, true) !== xorKey(bytes) || view.getUint16(at + 2, true) !== xorVerifier(bytes)) return null;

  const table = xorArray(bytes);
  const out = new Uint8Array(stream);
  const removed = 4 + passLength;
  const sheets: number[] = [];
  let pos = pass + removed;
  while (pos + 4 <= out.length) {
    const type = view.getUint16(pos, true);
    const length = view.getUint16(pos + 2, true);
    const data = pos + 4;
    if (data + length > out.length) return null;
    if (!PLAIN.has(type)) {
      // A sheet record's stream offset stays in the clear.
      const from = type === BOUNDSHEET ? 4 : 0;
      if (type === BOUNDSHEET) sheets.push(data);
      // The position in the 16-byte array follows from where the record ends.
      let index = (data + length) & 15;
      for (let i = 0; i < length; i++, index = (index + 1) & 15) {
        if (i < from) continue;
        const v = out[data + i] ^ table[index];
        out[data + i] = ((v >> 5) | (v << 3)) & 0xff;
      }
    }
    pos = data + length;
  }
  const outView = new DataView(out.buffer);
  for (const data of sheets) {
    if (data + 4 > out.length) return null;
    const offset = outView.getUint32(data, true);
    if (offset > pass) outView.setUint32(data, offset - removed, true);
  }
  const plain = new Uint8Array(out.length - removed);
  plain.set(out.subarray(0, pass));
  plain.set(out.subarray(pass + removed), pass);
  return plain;
}
