// Which decoder a picture goes to: first by its name, then, for names the web
// view's own decoder takes, by its first bytes (a PSD or TIFF saved as .png).

export type ImagePath = 'tiff' | 'heic' | 'psd' | 'illustrator' | 'coreldraw' | 'svgz' | 'metafile' | 'browser';

export type SniffedKind = 'psd' | 'tiff' | 'heic' | 'bitmap';

/** Bytes `sniffImageKind` looks at. */
export const SNIFF_BYTES = 16;
/** Bytes read for sniffing: enough for an ISO file-type box's compatible brands too. */
export const SNIFF_READ_BYTES = 64;

const HEIC_BRANDS = ['heic', 'heix', 'hevc', 'hevx', 'mif1', 'msf1'];

/** Text after the last dot, lower-cased; the whole name when there is no dot. */
export function extensionOf(name: string): string {
  return name.slice(name.lastIndexOf('.') + 1).toLowerCase();
}

export function imagePathFor(name: string): ImagePath {
  switch (extensionOf(name)) {
    case 'tif':
    case 'tiff':
      return 'tiff';
    case 'heic':
    case 'heif':
      return 'heic';
    case 'psd':
      return 'psd';
    case 'ai':
      return 'illustrator';
    case 'cdr':
      return 'coreldraw';
    case 'svgz':
      return 'svgz';
    case 'wmf':
    case 'emf':
    case 'wmz':
    case 'emz':
      return 'metafile';
    default:
      return 'browser';
  }
}

function startsWith(bytes: Uint8Array, sig: readonly number[], at = 0): boolean {
  if (bytes.length < at + sig.length) return false;
  return sig.every((b, i) => bytes[at + i] === b);
}

function ascii(bytes: Uint8Array, from: number, to: number): string {
  return String.fromCharCode(...bytes.subarray(from, to));
}

/** Classifies a picture's leading bytes; null when none of the signatures match. */
export function sniffImageKind(head: Uint8Array): SniffedKind | null {
  if (startsWith(head, [0x38, 0x42, 0x50, 0x53])) return 'psd';
  if (startsWith(head, [0x49, 0x49, 0x2a, 0x00]) || startsWith(head, [0x4d, 0x4d, 0x00, 0x2a])) return 'tiff';
  // BigTIFF.
  if (startsWith(head, [0x49, 0x49, 0x2b, 0x00]) || startsWith(head, [0x4d, 0x4d, 0x00, 0x2b])) return 'tiff';
  if (head.length >= 12 && ascii(head, 4, 8) === 'ftyp' && HEIC_BRANDS.includes(ascii(head, 8, 12).toLowerCase())) {
    return 'heic';
  }
  if (startsWith(head, [0x89, 0x50, 0x4e, 0x47]) || startsWith(head, [0xff, 0xd8, 0xff]) || startsWith(head, [0x47, 0x49, 0x46, 0x38])) {
    return 'bitmap';
  }
  return null;
}

/** Bytes `isMetafile` needs: an EMF's signature sits at 40. */
export const METAFILE_HEAD_BYTES = 44;

/**
 * A Windows metafile by its first bytes: the placeable WMF key D7 CD C6 9A, a standard WMF
 * header (type 1 or 2, nine-word header, version 0x0100 or 0x0300), or an EMF header record
 * (type 1) with the signature " EMF" at byte 40.
 */
export function isMetafile(head: Uint8Array): boolean {
  if (startsWith(head, [0xd7, 0xcd, 0xc6, 0x9a])) return true;
  if ((head[0] === 1 || head[0] === 2) && startsWith(head, [0x00, 0x09, 0x00, 0x00], 1) && (head[5] === 1 || head[5] === 3)) {
    return true;
  }
  return startsWith(head, [0x01, 0x00, 0x00, 0x00]) && startsWith(head, [0x20, 0x45, 0x4d, 0x46], 40);
}

/** Compatible brands of an ISO file-type box at the start of `head` (as far as `head` reaches). */
export function compatibleBrands(head: Uint8Array): string[] {
  if (head.length < 16 || ascii(head, 4, 8) !== 'ftyp') return [];
  const size = ((head[0] << 24) | (head[1] << 16) | (head[2] << 8) | head[3]) >>> 0;
  const end = Math.min(size, head.length);
  const out: string[] = [];
  for (let at = 16; at + 4 <= end; at += 4) out.push(ascii(head, at, at + 4).toLowerCase());
  return out;
}

/**
 * The decoder a browser-path file goes to instead, or null to let the web view
 * show it. A generic HEIF brand (mif1, msf1) that also lists an AVIF brand is
 * AV1 content the web view decodes itself; the HEIC converter cannot.
 */
export function rerouteFor(head: Uint8Array): 'psd' | 'tiff' | 'heic' | 'metafile' | null {
  if (isMetafile(head)) return 'metafile';
  const kind = sniffImageKind(head.subarray(0, SNIFF_BYTES));
  if (kind === 'heic') {
    const major = ascii(head, 8, 12).toLowerCase();
    const generic = major === 'mif1' || major === 'msf1';
    if (generic && compatibleBrands(head).some((b) => b === 'avif' || b === 'avis')) return null;
  }
  return kind === 'psd' || kind === 'tiff' || kind === 'heic' ? kind : null;
}

const IEND = [0x49, 0x45, 0x4e, 0x44];
/** Bytes read from the end of a PNG to find its closing chunk. */
export const PNG_TAIL_BYTES = 64;

export function isPng(head: Uint8Array): boolean {
  return startsWith(head, [0x89, 0x50, 0x4e, 0x47]);
}

export function isJpeg(head: Uint8Array): boolean {
  return startsWith(head, [0xff, 0xd8, 0xff]);
}

/** An ISO base media file (AVIF, HEIC): a file-type box first. */
export function isIsoFile(head: Uint8Array): boolean {
  return head.length >= 12 && ascii(head, 4, 8) === 'ftyp';
}

/**
 * Whether the last bytes of a PNG hold its closing IEND chunk. The web view
 * shows a cut-off PNG as far as it goes, with no sign that anything is missing.
 */
export function pngHasEnd(tail: Uint8Array): boolean {
  for (let at = tail.length - IEND.length; at >= 0; at--) {
    if (IEND.every((b, i) => tail[at + i] === b)) return true;
  }
  return false;
}

/**
 * Whether a whole PNG reaches its IEND chunk by walking its chunks from the start; bytes
 * after IEND do not matter (the web view draws such a file), a file cut before it does.
 */
export function pngReachesEnd(bytes: Uint8Array): boolean {
  let at = 8;
  while (at + 8 <= bytes.length) {
    const length = ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
    if (IEND.every((b, i) => bytes[at + 4 + i] === b)) return true;
    at += 12 + length;
  }
  return false;
}
