import { METAFILE_HEAD_BYTES, isMetafile } from '../viewers/image/sniff';

export const FILE_KINDS = [
  'image',
  'pdf',
  'text',
  'design',
  'cad',
  'docx',
  'xlsx',
  'pptx',
  'zip',
  'model3d',
  'audio',
  'video',
  'epub',
  'font',
  'data',
  'archive',
  'doc',
  'xls',
  'ppt',
  'rtf',
  'eml',
  'cbz',
  'unknown',
] as const;

export type FileKind = (typeof FILE_KINDS)[number];

export const VIEWER_IDS = [
  'ImageViewer',
  'PdfViewer',
  'TextViewer',
  'CadViewer',
  'DocxViewer',
  'XlsxViewer',
  'PptxViewer',
  'ZipViewer',
  'ModelViewer',
  'AudioViewer',
  'VideoViewer',
  'EpubViewer',
  'FontViewer',
  'DataViewer',
  'ArchiveViewer',
  'DocViewer',
  'XlsViewer',
  'PptViewer',
  'RtfViewer',
  'EmlViewer',
  'CbzViewer',
] as const;

export type ViewerId = (typeof VIEWER_IDS)[number];

export const VIEWER_FOR_KIND: Readonly<Record<FileKind, ViewerId | null>> = {
  image: 'ImageViewer',
  design: 'ImageViewer',
  pdf: 'PdfViewer',
  text: 'TextViewer',
  cad: 'CadViewer',
  docx: 'DocxViewer',
  xlsx: 'XlsxViewer',
  pptx: 'PptxViewer',
  zip: 'ZipViewer',
  model3d: 'ModelViewer',
  audio: 'AudioViewer',
  video: 'VideoViewer',
  epub: 'EpubViewer',
  font: 'FontViewer',
  data: 'DataViewer',
  archive: 'ArchiveViewer',
  doc: 'DocViewer',
  xls: 'XlsViewer',
  ppt: 'PptViewer',
  rtf: 'RtfViewer',
  eml: 'EmlViewer',
  cbz: 'CbzViewer',
  unknown: null,
};

/** Text after the last ".", lower-cased; a name without "." is its own extension. */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return (dot < 0 ? name : name.slice(dot + 1)).toLowerCase();
}

// Order matters: the first group holding the extension wins.
const EXTENSION_TABLE: ReadonlyArray<readonly [readonly string[], FileKind]> = [
  [['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'ico'], 'image'],
  [['pdf'], 'pdf'],
  [['dwg', 'dxf'], 'cad'],
  [['psd', 'cdr'], 'design'],
  [['obj', 'stl', 'fbx', 'gltf', 'glb'], 'model3d'],
  [['mp3', 'wav', 'flac', 'ogg', 'aac', 'm4a', 'm4b', 'm4p'], 'audio'],
  [['mp4', 'webm', 'mov', 'm4v', 'avi', 'mkv'], 'video'],
  [['epub'], 'epub'],
  [['ttf', 'otf', 'woff', 'woff2'], 'font'],
  [['heic', 'heif', 'avif', 'tif', 'tiff'], 'image'],
  [['wmf', 'emf', 'wmz', 'emz'], 'image'],
  [['parquet', 'sqlite', 'sqlite3'], 'data'],
  [['7z', 'rar', 'tar', 'tgz', 'gz', 'bz2', 'tbz2'], 'archive'],
];

export function kindFromExtension(name: string): FileKind | null {
  const ext = extensionOf(name);
  for (const [exts, kind] of EXTENSION_TABLE) {
    if (exts.includes(ext)) return kind;
  }
  return null;
}

const COMPOUND_DOC = ['doc', 'dot', 'docx', 'docm', 'dotx', 'dotm'];
const COMPOUND_XLS = ['xls', 'xlt', 'xlsx', 'xlsm', 'xlsb', 'ods'];
const COMPOUND_PPT = ['ppt', 'pps', 'pot', 'pptx', 'pptm', 'ppsx', 'potx'];

// Extension classes that the last step accepts; epub is deliberately absent.
const FALLBACK_KINDS: readonly FileKind[] = [
  'pdf',
  'image',
  'cad',
  'design',
  'model3d',
  'audio',
  'video',
  'font',
  'data',
  'archive',
];

const ISO_IMAGE_BRANDS = ['heic', 'heix', 'hevc', 'hevx', 'avif', 'avis'];
const ISO_AUDIO_BRANDS = ['m4a ', 'm4b ', 'm4p ', 'f4a ', 'f4b '];

const SIGNATURE_BYTES = 12;
const TEXT_PROBE_BYTES = 512;
const TEXT_HEAD_BYTES = 64;

const utf8 = new TextDecoder('utf-8');

/**
 * Classifies a file by its leading bytes and its name. Only indexed reads of
 * the first 512 bytes and one 64-byte view are made, so the cost does not
 * grow with the file.
 */
export function detectFileKind(bytes: Uint8Array, name: string): FileKind {
  const ext = extensionOf(name);
  const extKind = kindFromExtension(name);
  const size = bytes.length;
  // A byte beyond the end never matches, hence -1.
  const h = (i: number): number => (i < size && i < SIGNATURE_BYTES ? bytes[i] : -1);
  const starts = (sig: readonly number[], at = 0): boolean => sig.every((b, i) => h(at + i) === b);

  if (ext === 'ai') return 'image';
  if (ext === 'cdr') return 'design';
  if (ext === 'svgz') return 'image';
  // Gzip-compressed metafiles: the gzip signature must not make them archives.
  if (ext === 'emz' || ext === 'wmz') return 'image';
  if (ext === 'rtf') return 'rtf';
  if (ext === 'eml') return 'eml';

  if (starts([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1])) {
    if (COMPOUND_DOC.includes(ext)) return 'doc';
    if (COMPOUND_XLS.includes(ext)) return 'xls';
    if (COMPOUND_PPT.includes(ext)) return 'ppt';
    return 'unknown';
  }

  if (starts([0x50, 0x4b, 0x03, 0x04]) || starts([0x50, 0x4b, 0x05, 0x06])) {
    if (ext === 'cbz') return 'cbz';
    if (ext === 'ods' || ext === 'xlsb') return 'xls';
    return 'zip';
  }

  const riff = starts([0x52, 0x49, 0x46, 0x46]);
  if (
    starts([0x89, 0x50, 0x4e, 0x47]) ||
    starts([0xff, 0xd8, 0xff]) ||
    starts([0x47, 0x49, 0x46, 0x38]) ||
    (riff && starts([0x57, 0x45, 0x42, 0x50], 8))
  ) {
    return 'image';
  }
  if (riff && starts([0x43, 0x44, 0x52], 8)) return 'design';
  if (isMetafile(bytes.subarray(0, METAFILE_HEAD_BYTES))) return 'image';
  if (starts([0x25, 0x50, 0x44, 0x46]) || starts([0x25, 0x25, 0x50, 0x44, 0x46])) return 'pdf';
  if (starts([0x38, 0x42, 0x50, 0x53])) return 'design';
  if (starts([0x50, 0x41, 0x52, 0x31]) || starts([0x53, 0x51, 0x4c, 0x69, 0x74, 0x65, 0x20, 0x66])) {
    return 'data';
  }
  if (
    starts([0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c]) ||
    starts([0x52, 0x61, 0x72, 0x21]) ||
    starts([0x1f, 0x8b, 0x08]) ||
    starts([0x42, 0x5a, 0x68])
  ) {
    return 'archive';
  }
  if (starts([0x67, 0x6c, 0x54, 0x46])) return 'model3d';
  if (starts([0x49, 0x44, 0x33]) || starts([0x66, 0x4c, 0x61, 0x43]) || starts([0x4f, 0x67, 0x67, 0x53])) {
    return 'audio';
  }

  if (starts([0x66, 0x74, 0x79, 0x70], 4)) {
    let brand = '';
    for (let i = 8; i < 12 && h(i) >= 0; i++) brand += String.fromCharCode(h(i));
    brand = brand.toLowerCase();
    if (ISO_IMAGE_BRANDS.includes(brand)) return 'image';
    if (ISO_AUDIO_BRANDS.includes(brand)) return 'audio';
    if (extKind === 'image') return 'image';
    if (extKind === 'audio') return 'audio';
    return 'video';
  }

  if (riff && starts([0x57, 0x41, 0x56, 0x45], 8)) return 'audio';

  if (
    starts([0x4f, 0x54, 0x54, 0x4f]) ||
    starts([0x77, 0x4f, 0x46, 0x46]) ||
    starts([0x77, 0x4f, 0x46, 0x32]) ||
    starts([0x74, 0x74, 0x63, 0x66]) ||
    starts([0x00, 0x01, 0x00, 0x00])
  ) {
    return 'font';
  }

  // UTF-16 text (Notepad's "Unicode", exported logs, .reg files) has NUL bytes the probe below refuses.
  if (utf16ByteOrder(bytes) !== null) {
    return extKind !== null && FALLBACK_KINDS.includes(extKind) ? extKind : 'text';
  }

  if (isTextLike(bytes)) {
    if (extKind === 'image') return 'image';
    const head = utf8.decode(bytes.subarray(0, Math.min(size, TEXT_HEAD_BYTES)));
    if (head.startsWith('Kaydara FBX') || extKind === 'model3d') return 'model3d';
    if (head.includes('SECTION') && extKind === 'cad') return 'cad';
    return 'text';
  }

  const isDigit = (b: number): boolean => b >= 0x30 && b <= 0x39;
  if (starts([0x41, 0x43]) && isDigit(h(2)) && isDigit(h(3))) return 'cad';

  return extKind !== null && FALLBACK_KINDS.includes(extKind) ? extKind : 'unknown';
}

function isTextLike(bytes: Uint8Array): boolean {
  const n = Math.min(bytes.length, TEXT_PROBE_BYTES);
  if (n === 0) return false;
  for (let i = 0; i < n; i++) {
    const b = bytes[i];
    if (b === 0x00 || b === 0xff) return false;
  }
  return true;
}

const isBmpControl = (unit: number): boolean =>
  unit < 0x20 && unit !== 0x09 && unit !== 0x0a && unit !== 0x0c && unit !== 0x0d && unit !== 0x1b;

/** True when the code units of `bytes` (in the given order) look like text with some ASCII in it. */
function looksLikeUtf16(bytes: Uint8Array, n: number, littleEndian: boolean): boolean {
  let ascii = 0;
  let pendingHigh = false;
  for (let i = 0; i + 1 < n; i += 2) {
    const unit = littleEndian ? bytes[i] | (bytes[i + 1] << 8) : (bytes[i] << 8) | bytes[i + 1];
    if (unit === 0 || isBmpControl(unit) || unit === 0xfffe || unit === 0xffff) return false;
    const high = unit >= 0xd800 && unit <= 0xdbff;
    const low = unit >= 0xdc00 && unit <= 0xdfff;
    if (low !== pendingHigh) return false;
    pendingHigh = high;
    if (unit < 0x80) ascii++;
  }
  // Line breaks and spaces alone make a quarter in CJK prose; binary data has NUL units.
  return ascii * 8 >= n;
}

/**
 * The byte order of a UTF-16 text: by its byte-order mark, or without one when
 * the first 512 bytes read as text in exactly one order (ASCII characters show
 * as a zero byte beside each letter; NUL units and stray controls mean binary).
 */
export function utf16ByteOrder(bytes: Uint8Array): 'le' | 'be' | null {
  if (bytes.length >= 2) {
    // FF FE 00 00 is the UTF-32 mark, not UTF-16.
    if (bytes[0] === 0xff && bytes[1] === 0xfe && !(bytes[2] === 0 && bytes[3] === 0)) return 'le';
    if (bytes[0] === 0xfe && bytes[1] === 0xff) return 'be';
  }
  const n = Math.min(bytes.length, TEXT_PROBE_BYTES) & ~1;
  // Fewer than four units say too little ("AC1\0" would pass).
  if (n < 8) return null;
  const le = looksLikeUtf16(bytes, n, true);
  const be = looksLikeUtf16(bytes, n, false);
  if (le === be) return null;
  return le ? 'le' : 'be';
}

/** Tells office documents, e-books and OpenDocument spreadsheets from plain ZIPs. */
export async function refineZipKind(bytes: Uint8Array): Promise<FileKind> {
  // A failure to open propagates: the caller reports it as a read failure.
  // The ZIP library is its own module, fetched the first time a ZIP is opened.
  const { default: JSZip } = await import('jszip');
  const zip = await JSZip.loadAsync(bytes);
  const mimetype = Object.prototype.hasOwnProperty.call(zip.files, 'mimetype') ? zip.files['mimetype'] : undefined;
  return zipKindFromEntries(Object.keys(zip.files), mimetype && !mimetype.dir ? () => mimetype.async('string') : null);
}

/**
 * The container test on a ZIP's entry names; `mimetype` reads the entry of that
 * name when one exists and is not a folder.
 */
export async function zipKindFromEntries(names: readonly string[], mimetype: (() => Promise<string>) | null): Promise<FileKind> {
  if (names.includes('xl/workbook.bin')) return 'xls';

  if (mimetype) {
    try {
      const text = (await mimetype()).trim();
      if (text.startsWith('application/epub+zip')) return 'epub';
      if (text.startsWith('application/vnd.oasis.opendocument.spreadsheet')) return 'xls';
    } catch {
      // An unreadable mimetype entry says nothing; fall through to the entry names.
    }
  }

  if (names.some((n) => n.startsWith('word/'))) return 'docx';
  if (names.some((n) => n.startsWith('xl/'))) return 'xlsx';
  if (names.some((n) => n.startsWith('ppt/'))) return 'pptx';
  return 'zip';
}

export function viewerForKind(kind: FileKind): ViewerId | null {
  return VIEWER_FOR_KIND[kind];
}

const LIGHT_EXTENSIONS = ['cdr', 'ai', 'svg', 'tif', 'tiff', 'wmf', 'emf', 'wmz', 'emz'];
const DARK_VIEWERS: readonly ViewerId[] = [
  'ImageViewer',
  'CadViewer',
  'FontViewer',
  'ModelViewer',
  'VideoViewer',
  'CbzViewer',
];

/** Initial backdrop of the viewer area; drawings that assume white paper stay light. */
export function defaultBackdrop(name: string, viewer: ViewerId | null): 'light' | 'dark' {
  if (LIGHT_EXTENSIONS.includes(extensionOf(name))) return 'light';
  if (viewer !== null && DARK_VIEWERS.includes(viewer)) return 'dark';
  return 'light';
}
