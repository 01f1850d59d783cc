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
  'ofd',
  'csv',
  'markdown',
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
  'OfdViewer',
  'CsvViewer',
  'MarkdownViewer',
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
  ofd: 'OfdViewer',
  csv: 'CsvViewer',
  markdown: 'MarkdownViewer',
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

const COMPOUND_SIGNATURE = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];

/** Whether the bytes begin with the compound-file signature (Word, Excel and PowerPoint 97-2003). */
export function isCompoundFile(bytes: Uint8Array): boolean {
  return bytes.length >= COMPOUND_SIGNATURE.length && COMPOUND_SIGNATURE.every((b, i) => bytes[i] === b);
}

/** Whether the bytes begin with a ZIP local header or an empty ZIP's end record. */
export function isZipFile(bytes: Uint8Array): boolean {
  return bytes.length >= 4 && bytes[0] === 0x50 && bytes[1] === 0x4b && ((bytes[2] === 3 && bytes[3] === 4) || (bytes[2] === 5 && bytes[3] === 6));
}

// WPS Office saves its own names (.wps/.wpt, .et/.ett, .dps/.dpt) in the Office binary formats.
const COMPOUND_DOC = ['doc', 'dot', 'docx', 'docm', 'dotx', 'dotm', 'wps', 'wpt'];
const COMPOUND_XLS = ['xls', 'xlt', 'xlsx', 'xlsm', 'xlsb', 'ods', 'et', 'ett'];
const COMPOUND_PPT = ['ppt', 'pps', 'pot', 'pptx', 'pptm', 'ppsx', 'potx', 'dps', 'dpt'];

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

  if (isCompoundFile(bytes)) {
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
  // PAR1, or PARE for a Parquet file whose footer is encrypted.
  if (starts([0x50, 0x41, 0x52, 0x31]) || starts([0x50, 0x41, 0x52, 0x45]) || starts([0x53, 0x51, 0x4c, 0x69, 0x74, 0x65, 0x20, 0x66])) {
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

  // Excel 2.x-4.0 saved a worksheet as a bare record stream: it opens with its BOF record.
  if (isOldBiffStream(h)) return 'xls';
  // Excel opens more than compound files under its own names (BIFF2-4 streams, HTML and XML
  // tables, SYLK, delimited text), and so does the spreadsheet viewer; it says what it cannot read.
  if (LEGACY_SHEET_EXTENSIONS.includes(ext)) return 'xls';
  // Word for Windows 1.x and 2.x wrote no compound file, only their own header; the Word
  // viewer tells the person which version it is instead of the page calling it unknown.
  if ((ext === 'doc' || ext === 'dot') && (starts([0x9b, 0xa5]) || starts([0xdb, 0xa5]))) return 'doc';
  // An encrypted database (SQLCipher) has no header at all: its pages read as noise.
  if (DATABASE_EXTENSIONS.includes(ext) && looksEncrypted(bytes)) return 'data';

  // UTF-16 text (Notepad's "Unicode", exported logs, .reg files) has NUL bytes the probe below refuses.
  if (utf16ByteOrder(bytes) !== null) {
    return extKind !== null && FALLBACK_KINDS.includes(extKind) ? extKind : textKind(ext);
  }

  if (isTextLike(bytes)) {
    if (extKind === 'image') return 'image';
    const head = utf8.decode(bytes.subarray(0, Math.min(size, TEXT_HEAD_BYTES)));
    if (head.startsWith('Kaydara FBX') || extKind === 'model3d') return 'model3d';
    // An ASCII DXF: group-code / value line pairs from the first line on (comments, padded codes, CR LF).
    if (extKind === 'cad' && dxfStructure(bytes, TEXT_PROBE_BYTES) !== 'not-dxf') return 'cad';
    return textKind(ext);
  }

  const isDigit = (b: number): boolean => b >= 0x30 && b <= 0x39;
  if (starts([0x41, 0x43]) && isDigit(h(2)) && isDigit(h(3))) return 'cad';
  if (dxfStructure(bytes, TEXT_PROBE_BYTES) === 'binary') return 'cad';
  if (startsWithAscii(bytes, BINARY_FBX)) return 'model3d';

  return extKind !== null && FALLBACK_KINDS.includes(extKind) ? extKind : 'unknown';
}

const LEGACY_SHEET_EXTENSIONS = ['xls', 'xlt'];

/**
 * The BOF record of an Excel 2.x, 3.0 or 4.0 file (record 0x0009, 0x0209 or
 * 0x0409 with its fixed length), followed by a document type that stream
 * knows: worksheet, chart, macro sheet or (4.0) workbook.
 */
function isOldBiffStream(h: (i: number) => number): boolean {
  const record = h(0) | (h(1) << 8);
  const length = h(2) | (h(3) << 8);
  const type = h(6) | (h(7) << 8);
  if (h(0) !== 0x09 || h(7) < 0) return false;
  if (record === 0x0009) return length === 4 && [0x0010, 0x0020, 0x0040].includes(type);
  if (record === 0x0209 || record === 0x0409) return length === 6 && [0x0010, 0x0020, 0x0040, 0x0100].includes(type);
  return false;
}

const DATABASE_EXTENSIONS = ['db', 'db3', 'sqlite', 'sqlite3', 'sqlitedb'];

/**
 * True when the first 512 bytes look like ciphertext: all of them present and
 * spread over the byte values about as evenly as random bytes are (entropy of at
 * least 7.2 bits per byte; random data gives about 7.6 for this many bytes, text
 * and database pages far less).
 */
export function looksEncrypted(bytes: Uint8Array): boolean {
  if (bytes.length < TEXT_PROBE_BYTES) return false;
  const counts = new Array<number>(256).fill(0);
  for (let i = 0; i < TEXT_PROBE_BYTES; i++) counts[bytes[i]]++;
  let entropy = 0;
  for (const c of counts) {
    if (c === 0) continue;
    const p = c / TEXT_PROBE_BYTES;
    entropy -= p * Math.log2(p);
  }
  return entropy >= 7.2;
}

const BINARY_DXF_SENTINEL = 'AutoCAD Binary DXF\r\n\x1a\x00';
const BINARY_FBX = 'Kaydara FBX Binary  \x00';

function startsWithAscii(bytes: Uint8Array, text: string): boolean {
  if (bytes.length < text.length) return false;
  for (let i = 0; i < text.length; i++) if (bytes[i] !== text.charCodeAt(i)) return false;
  return true;
}

/**
 * What the first `limit` bytes say about DXF structure: "binary" for the binary sentinel,
 * "ascii" when the line pairs (a group code, then its value) reach a `0` / `SECTION` pair after
 * nothing but `999` comments, "not-dxf" as soon as a pair breaks that, and "undecided" when
 * the window ends among well-formed comments. Codes may be padded with blanks; lines may end
 * in LF, CR LF or CR; a UTF-8 byte-order mark is skipped.
 */
export function dxfStructure(bytes: Uint8Array, limit: number): 'ascii' | 'binary' | 'not-dxf' | 'undecided' {
  if (startsWithAscii(bytes, BINARY_DXF_SENTINEL)) return 'binary';
  const end = Math.min(bytes.length, limit);
  let at = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf ? 3 : 0;
  // One line from `at`: its text (for a code or a short keyword) and where the next begins; none when the window ends first.
  const line = (): { text: string; next: number } | null => {
    let text = '';
    for (let i = at; i < end; i++) {
      const c = bytes[i];
      if (c === 0x0a) return { text, next: i + 1 };
      if (c === 0x0d) {
        if (i + 1 >= end) return i + 1 < bytes.length ? null : { text, next: i + 1 };
        return { text, next: bytes[i + 1] === 0x0a ? i + 2 : i + 1 };
      }
      if (text.length < 80) text += String.fromCharCode(c);
    }
    // The file's last line may lack its line end.
    return end === bytes.length && at < end ? { text, next: end } : null;
  };
  for (;;) {
    const code = line();
    if (!code) return 'undecided';
    const trimmed = code.text.trim();
    if (!/^-?\d{1,4}$/.test(trimmed)) return 'not-dxf';
    at = code.next;
    const value = line();
    if (!value) return 'undecided';
    at = value.next;
    if (Number(trimmed) === 999) continue;
    return Number(trimmed) === 0 && value.text.trim() === 'SECTION' ? 'ascii' : 'not-dxf';
  }
}

// Texts with a view of their own: delimited tables and Markdown documents.
const TABLE_TEXT = ['csv', 'tsv'];
const MARKDOWN_TEXT = ['md', 'markdown'];

function textKind(ext: string): FileKind {
  if (TABLE_TEXT.includes(ext)) return 'csv';
  if (MARKDOWN_TEXT.includes(ext)) return 'markdown';
  return 'text';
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
export async function refineZipKind(bytes: Uint8Array, name = ''): Promise<FileKind> {
  // A failure to open propagates: the caller reports it as a read failure.
  // The ZIP library is its own module, fetched the first time a ZIP is opened.
  const { default: JSZip } = await import('jszip');
  const zip = await JSZip.loadAsync(bytes);
  const text = (entry: string) => {
    const found = Object.prototype.hasOwnProperty.call(zip.files, entry) ? zip.files[entry] : undefined;
    return found && !found.dir ? () => found.async('string') : null;
  };
  return zipKindFromEntries(Object.keys(zip.files), text('mimetype'), text(CONTENT_TYPES), zipKindForExtension(extensionOf(name)));
}

/** The part of an Office package that names its main document's content type. */
export const CONTENT_TYPES = '[Content_Types].xml';

// Main-document content types of Office packages (transitional and strict share them).
const MAIN_CONTENT_TYPES: ReadonlyArray<readonly [RegExp, FileKind]> = [
  [/^application\/vnd\.ms-excel\.sheet\.binary\.macroenabled\.main$/, 'xls'],
  [/^application\/vnd\.openxmlformats-officedocument\.wordprocessingml\.(document|template)\.main\+xml$/, 'docx'],
  [/^application\/vnd\.ms-word\.(document|template)\.macroenabled(template)?\.main\+xml$/, 'docx'],
  [/^application\/vnd\.openxmlformats-officedocument\.spreadsheetml\.(sheet|template)\.main\+xml$/, 'xlsx'],
  [/^application\/vnd\.ms-excel\.(sheet|template|addin)\.macroenabled\.main\+xml$/, 'xlsx'],
  [/^application\/vnd\.openxmlformats-officedocument\.presentationml\.(presentation|slideshow|template)\.main\+xml$/, 'pptx'],
  [/^application\/vnd\.ms-powerpoint\.(presentation|slideshow|template|addin)\.macroenabled\.main\+xml$/, 'pptx'],
];

/** The kinds the main-document content types in a package's [Content_Types].xml call for, in order. */
export function kindsFromContentTypes(xml: string): FileKind[] {
  const found: FileKind[] = [];
  for (const match of xml.matchAll(/ContentType\s*=\s*(?:"([^"]*)"|'([^']*)')/g)) {
    const type = (match[1] ?? match[2] ?? '').trim().toLowerCase();
    const kind = MAIN_CONTENT_TYPES.find(([pattern]) => pattern.test(type))?.[1];
    if (kind && !found.includes(kind)) found.push(kind);
  }
  return found;
}

const ZIP_EXTENSION_KINDS: ReadonlyArray<readonly [readonly string[], FileKind]> = [
  [['docx', 'docm', 'dotx', 'dotm'], 'docx'],
  [['xlsx', 'xlsm', 'xltx', 'xltm'], 'xlsx'],
  [['pptx', 'pptm', 'ppsx', 'ppsm', 'potx', 'potm'], 'pptx'],
  [['xlsb', 'ods'], 'xls'],
  [['epub'], 'epub'],
];

/** The package kind a ZIP's extension names: it breaks a tie between contents, and stands when the directory cannot be read. */
export function zipKindForExtension(ext: string): FileKind {
  return ZIP_EXTENSION_KINDS.find(([exts]) => exts.includes(ext))?.[1] ?? 'zip';
}

const pick = (found: readonly FileKind[], preferred: FileKind): FileKind => (found.includes(preferred) ? preferred : found[0]);

/**
 * The container test on a ZIP's entry names; `mimetype` and `contentTypes` read the
 * entries of those names when they exist and are not folders. The contents decide;
 * `preferred` (the extension's kind) only breaks a tie between two of them.
 */
export async function zipKindFromEntries(
  names: readonly string[],
  mimetype: (() => Promise<string>) | null,
  contentTypes: (() => Promise<string>) | null = null,
  preferred: FileKind = 'zip',
): Promise<FileKind> {
  if (names.includes('xl/workbook.bin')) return 'xls';
  // An OFD document (GB/T 33190) is a ZIP whose root holds OFD.xml.
  if (names.some((n) => n.toLowerCase() === 'ofd.xml')) return 'ofd';

  if (mimetype) {
    try {
      const text = (await mimetype()).trim();
      if (text.startsWith('application/epub+zip')) return 'epub';
      if (text.startsWith('application/vnd.oasis.opendocument.spreadsheet')) return 'xls';
    } catch {
      // An unreadable mimetype entry says nothing; fall through to the entry names.
    }
  }

  if (contentTypes) {
    try {
      const found = kindsFromContentTypes(await contentTypes());
      if (found.length > 0) return pick(found, preferred);
    } catch {
      // Unreadable: the folders decide.
    }
  }

  const folders: FileKind[] = [];
  if (names.some((n) => n.startsWith('word/'))) folders.push('docx');
  if (names.some((n) => n.startsWith('xl/'))) folders.push('xlsx');
  if (names.some((n) => n.startsWith('ppt/'))) folders.push('pptx');
  return folders.length > 0 ? pick(folders, preferred) : 'zip';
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
