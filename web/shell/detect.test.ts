// @vitest-environment node
import JSZip from 'jszip';
import { describe, expect, it } from 'vitest';
import {
  FILE_KINDS,
  VIEWER_IDS,
  defaultBackdrop,
  detectFileKind,
  dxfStructure,
  extensionOf,
  kindFromExtension,
  refineZipKind,
  viewerForKind,
  type FileKind,
  type ViewerId,
} from './detect';

const b = (...xs: number[]): Uint8Array => Uint8Array.from(xs);
const ascii = (s: string): number[] => Array.from(s, (c) => c.charCodeAt(0));
const cat = (...parts: (number[] | Uint8Array | string)[]): Uint8Array =>
  Uint8Array.from(parts.flatMap((p) => (typeof p === 'string' ? ascii(p) : Array.from(p))));
const utf8 = (s: string): Uint8Array => new TextEncoder().encode(s);
const utf16le = (s: string): Uint8Array => {
  const out = new Uint8Array(s.length * 2);
  for (let i = 0; i < s.length; i++) {
    out[2 * i] = s.charCodeAt(i) & 0xff;
    out[2 * i + 1] = s.charCodeAt(i) >> 8;
  }
  return out;
};
const utf16be = (s: string): Uint8Array => utf16le(s).map((_, i, a) => a[i ^ 1]);

const CFB = b(0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, 0, 0, 0, 0, 0, 0, 0, 0);
const ZIP = b(0x50, 0x4b, 0x03, 0x04, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0);
const ZIP_EMPTY = cat(b(0x50, 0x4b, 0x05, 0x06), new Uint8Array(18));
const PNG = b(0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d);
const JPEG = b(0xff, 0xd8, 0xff, 0xe0, 0, 0x10);
const GIF = cat('GIF89a', b(1, 0, 1, 0));
const riff = (fourcc: string): Uint8Array => cat('RIFF', b(0x24, 0, 0, 0), fourcc);
const PDF = cat('%PDF-1.7\n', b(0xe2, 0xe3));
const PSD = cat('8BPS', b(0, 1, 0, 0));
const GZIP = b(0x1f, 0x8b, 0x08, 0, 0, 0, 0, 0);
const ftyp = (brand: string): Uint8Array => cat(b(0, 0, 0, 0x20), 'ftyp', brand, b(0, 0, 2, 0));
// Real DWG headers are followed by zero bytes, which keep them out of the text probe.
const DWG = cat('AC1015', new Uint8Array(16));
const DXF = '  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1015\n';
// A tar header: a name, then NUL padding and "ustar" at 257 — no signature at offset 0.
const TAR = cat('photo.png', new Uint8Array(248), 'ustar', new Uint8Array(250));

// Windows metafiles: the placeable key, a standard header, an EMF header record with " EMF" at 40.
const WMF_PLACEABLE = b(0xd7, 0xcd, 0xc6, 0x9a, 0, 0, 0, 0, 0, 0, 0xe8, 0x03, 0xe8, 0x03, 0xe8, 0x03, 0, 0, 0, 0, 0, 0);
const WMF_STANDARD = b(1, 0, 9, 0, 0, 3, 0x40, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0);
const EMF = cat(b(1, 0, 0, 0, 0x6c, 0, 0, 0), new Uint8Array(32), ' EMF', b(0, 0, 1, 0));

type Case = [label: string, bytes: Uint8Array, name: string, expected: FileKind];

/** Bytes that look like ciphertext, the same on every run. */
function noise(length: number): Uint8Array {
  const out = new Uint8Array(length);
  let x = 0x9e3779b9;
  for (let i = 0; i < length; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    out[i] = x & 0xff;
  }
  return out;
}

const CASES: Case[] = [
  // Extension-first names, whatever the bytes.
  ['Illustrator file holding a PDF', PDF, 'logo.ai', 'image'],
  ['upper-case AI extension', PDF, 'LOGO.AI', 'image'],
  ['CorelDRAW X4+ (a ZIP)', ZIP, 'plan.cdr', 'design'],
  ['CorelDRAW RIFF', riff('CDRv'), 'plan.cdr', 'design'],
  ['gzip-compressed SVG', GZIP, 'icon.svgz', 'image'],
  ['gzip-compressed EMF', GZIP, 'chart.emz', 'image'],
  ['gzip-compressed WMF', GZIP, 'CLIP.WMZ', 'image'],
  ['placeable WMF', WMF_PLACEABLE, 'logo.wmf', 'image'],
  ['placeable WMF under another name', WMF_PLACEABLE, 'picture.bin', 'image'],
  ['standard WMF without a name', WMF_STANDARD, 'clip', 'image'],
  ['EMF', EMF, 'chart.emf', 'image'],
  ['EMF under another name', EMF, 'chart.dat', 'image'],
  ['EMF signature in the wrong place is not an EMF', cat(b(1, 0, 0, 0), ' EMF', new Uint8Array(40)), 'x.dat', 'unknown'],
  ['a .emf name on other bytes still goes to the image viewer', b(0, 1, 2, 3, 4, 5), 'broken.emf', 'image'],
  ['RTF text', utf8('{\\rtf1\\ansi hello}'), 'a.rtf', 'rtf'],
  ['ZIP named rtf', ZIP, 'a.rtf', 'rtf'],
  ['empty rtf', b(), 'a.rtf', 'rtf'],
  ['EML text', utf8('From: a@b.c\r\nSubject: hi\r\n'), 'm.eml', 'eml'],
  ['compound file named eml', CFB, 'm.eml', 'eml'],

  // Compound files: the extension picks the legacy viewer.
  ...['doc', 'dot', 'docx', 'docm', 'dotx', 'dotm'].map((e): Case => [`compound .${e}`, CFB, `f.${e}`, 'doc']),
  ...['xls', 'xlt', 'xlsx', 'xlsm', 'xlsb', 'ods'].map((e): Case => [`compound .${e}`, CFB, `f.${e}`, 'xls']),
  ...['ppt', 'pps', 'pot', 'pptx', 'pptm', 'ppsx', 'potx'].map((e): Case => [`compound .${e}`, CFB, `f.${e}`, 'ppt']),
  ...(['wps', 'wpt'] as const).map((e): Case => [`WPS compound .${e}`, CFB, `f.${e}`, 'doc']),
  ...(['et', 'ett'] as const).map((e): Case => [`WPS compound .${e}`, CFB, `f.${e}`, 'xls']),
  ...(['dps', 'dpt'] as const).map((e): Case => [`WPS compound .${e}`, CFB, `f.${e}`, 'ppt']),
  ['compound .DOC upper case', CFB, 'OLD.DOC', 'doc'],
  ['compound .msg', CFB, 'mail.msg', 'unknown'],
  ['compound without extension', CFB, 'README', 'unknown'],

  // Excel's own names hold more than compound files; the spreadsheet viewer judges them.
  ['BIFF4 worksheet named xls', b(0x09, 0x04, 0x06, 0, 0, 0, 0x10, 0), 'old.xls', 'xls'],
  ['a line of text named xls', utf8('Attachment f:\\x.xls not found!'), 'too_small.xls', 'xls'],
  ['an HTML table named xlt', utf8('<table><tr><td>1</td></tr></table>'), 'a.xlt', 'xls'],
  ['an empty xls', b(), 'a.xls', 'xls'],
  ['a PDF named xls stays a PDF', PDF, 'a.xls', 'pdf'],
  ['a line of text named doc stays text', utf8('not a document'), 'a.doc', 'text'],
  ['Word for Windows 2 (no compound file)', b(0xdb, 0xa5, 0x2d, 0, 0x31, 0x40, 9, 4), 'old.doc', 'doc'],
  ['Word for Windows 1', b(0x9b, 0xa5, 0x21, 0, 0, 0, 0, 0), 'old.dot', 'doc'],
  ['the Word 2 header under another name', cat(b(0xdb, 0xa5, 0x2d, 0, 0x31, 0x40, 9, 4), new Uint8Array(16)), 'old.bin', 'unknown'],

  // ZIP signatures: only cbz/ods/xlsb are decided here.
  ['ZIP .zip', ZIP, 'a.zip', 'zip'],
  ['ZIP .docx (refined later)', ZIP, 'a.docx', 'zip'],
  ['ZIP .epub (refined later)', ZIP, 'book.epub', 'zip'],
  ['ZIP .cbz', ZIP, 'comic.cbz', 'cbz'],
  ['ZIP .ods', ZIP, 'sheet.ods', 'xls'],
  ['ZIP .xlsb', ZIP, 'sheet.xlsb', 'xls'],
  ['empty ZIP (end record only)', ZIP_EMPTY, 'empty.zip', 'zip'],
  ['ZIP named png', ZIP, 'a.png', 'zip'],

  // Image signatures beat the extension.
  ['PNG named txt', PNG, 'notes.txt', 'image'],
  ['JPEG without extension', JPEG, 'photo', 'image'],
  ['GIF', GIF, 'a.bin', 'image'],
  ['WebP', riff('WEBP'), 'a.bin', 'image'],
  ['RIFF CorelDRAW without cdr extension', riff('CDR9'), 'a.bin', 'design'],
  ['PDF named txt', PDF, 'a.txt', 'pdf'],
  ['PDF with doubled percent', cat('%%PDF-1.4', b(0)), 'x', 'pdf'],
  ['Photoshop', PSD, 'a.bin', 'design'],
  ['Parquet', cat('PAR1', b(0x15, 0)), 'a.bin', 'data'],
  ['SQLite', cat('SQLite format 3', b(0)), 'db', 'data'],
  ['SQLite prefix too short', cat('SQLite'), 'db', 'text'],
  ['Parquet with an encrypted footer', cat('PARE', b(0x15, 0)), 'a.bin', 'data'],
  ['noise named db: an encrypted database', noise(4096), 'keys.db', 'data'],
  ['noise named sqlite3', noise(1024), 'a.sqlite3', 'data'],
  ['noise under another name', noise(4096), 'a.bin', 'unknown'],
  ['noise named db, shorter than the probe', noise(300), 'a.db', 'unknown'],
  ['zeros named db', new Uint8Array(4096), 'a.db', 'unknown'],
  ['7z', b(0x37, 0x7a, 0xbc, 0xaf, 0x27, 0x1c, 0, 4), 'a.bin', 'archive'],
  ['RAR', cat('Rar!', b(0x1a, 7, 0)), 'a.bin', 'archive'],
  ['gzip', GZIP, 'a.bin', 'archive'],
  ['bzip2', cat('BZh91AY&SY', b(0xff)), 'a.bin', 'archive'],
  ['GLB', cat('glTF', b(2, 0, 0, 0)), 'a.bin', 'model3d'],
  ['ID3 named mp4', cat('ID3', b(4, 0, 0)), 'a.mp4', 'audio'],
  ['FLAC', cat('fLaC', b(0, 0, 0, 0x22)), 'a.bin', 'audio'],
  ['Ogg', cat('OggS', b(0, 2)), 'a.bin', 'audio'],

  // ISO media brands, then the extension.
  ['HEIC brand', ftyp('heic'), 'a.bin', 'image'],
  ['upper-case brand', ftyp('HEIX'), 'a.bin', 'image'],
  ['hevc brand', ftyp('hevc'), 'a.mp4', 'image'],
  ['AVIF brand', ftyp('avif'), 'a.bin', 'image'],
  ['AVIF sequence brand', ftyp('avis'), 'a.mp4', 'image'],
  ['M4A brand with trailing blank', ftyp('M4A '), 'a.bin', 'audio'],
  ['f4b brand', ftyp('f4b '), 'a.mp4', 'audio'],
  ['M4A brand without blank', ftyp('m4a\0'), 'a.bin', 'video'],
  ['isom named m4a', ftyp('isom'), 'a.m4a', 'audio'],
  ['isom named bin', ftyp('isom'), 'a.bin', 'video'],
  ['isom named mp3', ftyp('isom'), 'a.mp3', 'audio'],
  ['mif1 named avif', ftyp('mif1'), 'a.avif', 'image'],
  ['mif1 named heic', ftyp('mif1'), 'a.heic', 'image'],
  ['qt brand named mov', ftyp('qt  '), 'a.mov', 'video'],
  ['ftyp cut before the brand', cat(b(0, 0, 0, 0x20), 'ftyp', 'he'), 'a.m4a', 'audio'],

  // Excel 2.x-4.0 worksheets are bare record streams; whatever else a .xls holds is the workbook reader's to try.
  ['Excel 2.1 worksheet', b(0x09, 0x00, 0x04, 0x00, 0x02, 0x00, 0x10, 0x00, 0x1e, 0x00), 'old.xls', 'xls'],
  ['Excel 3.0 worksheet under another name', b(0x09, 0x02, 0x06, 0x00, 0x00, 0x00, 0x10, 0x00, 0xf2, 0x15), 'export.bin', 'xls'],
  ['Excel 4.0 workbook', b(0x09, 0x04, 0x06, 0x00, 0x00, 0x00, 0x00, 0x01, 0, 0), 'book.xlw', 'xls'],
  ['Excel 4.0 BOF with a type no stream has', b(0x09, 0x04, 0x06, 0x00, 0x00, 0x00, 0x05, 0x00, 0, 0), 'a.bin', 'unknown'],
  ['Excel 3.0 BOF with the wrong length', b(0x09, 0x02, 0x04, 0x00, 0x00, 0x00, 0x10, 0x00, 0, 0), 'a.bin', 'unknown'],
  ['BOF cut short', b(0x09, 0x02, 0x06, 0x00, 0x00, 0x00, 0x10), 'a.bin', 'unknown'],
  ['tab-separated text named xls', utf8('name\tsum\nA\t1\n'), 'report.xls', 'xls'],
  ['HTML table named XLT', utf8('<table><tr><td>1</td></tr></table>'), 'T.XLT', 'xls'],
  ['binary without a signature named xls', b(0x01, 0x00, 0x02, 0xff), 'odd.xls', 'xls'],
  ['PNG named xls', PNG, 'chart.xls', 'image'],

  ['WAVE', riff('WAVE'), 'a.bin', 'audio'],
  ['RIFF of another kind', riff('AVI '), 'clip.avi', 'video'],
  ['OpenType CFF', cat('OTTO', b(0, 9)), 'a.bin', 'font'],
  ['WOFF', cat('wOFF', b(0, 1)), 'a.bin', 'font'],
  ['WOFF2', cat('wOF2', b(0, 1)), 'a.bin', 'font'],
  ['TrueType collection', cat('ttcf', b(0, 1)), 'a.bin', 'font'],
  ['TrueType', b(0, 1, 0, 0, 0, 0x10), 'a.bin', 'font'],

  // Text probe.
  ['plain text', utf8('hello world\n'), 'a.txt', 'text'],
  ['comma-separated text', utf8('a,b\n1,2\n'), 'data.csv', 'csv'],
  ['tab-separated text, upper case', utf8('a\tb\n'), 'DATA.TSV', 'csv'],
  ['UTF-16 table with a byte-order mark', cat(b(0xff, 0xfe), utf16le('a,b\r\n')), 'data.csv', 'csv'],
  ['Markdown', utf8('# Title\n'), 'README.md', 'markdown'],
  ['Markdown, long extension', utf8('# Title\n'), 'notes.markdown', 'markdown'],
  ['binary named csv', b(0, 1, 2, 3), 'data.csv', 'unknown'],
  ['text without a known extension', utf8('# Velarix\n'), 'README', 'text'],
  ['UTF-8 text with a byte-order mark', cat(b(0xef, 0xbb, 0xbf), utf8('你好')), 'a.txt', 'text'],
  ['text named png', utf8('not an image'), 'a.png', 'image'],
  ['SVG markup', utf8('<svg xmlns="http://www.w3.org/2000/svg"/>'), 'a.svg', 'image'],
  ['text named heic', utf8('plain'), 'a.heic', 'image'],
  ['ASCII STL named stl', utf8('solid cube\n facet normal 0 0 1\n'), 'cube.stl', 'model3d'],
  ['ASCII STL named txt', utf8('solid cube\n facet normal 0 0 1\n'), 'cube.txt', 'text'],
  ['OBJ text', utf8('v 0 0 0\nv 1 0 0\n'), 'm.obj', 'model3d'],
  ['FBX text head under any name', utf8('Kaydara FBX ASCII\n'), 'scene.txt', 'model3d'],
  ['FBX marker not at the start', utf8(' Kaydara FBX\n'), 'scene.txt', 'text'],
  ['binary FBX (has NUL bytes)', cat('Kaydara FBX Binary  ', b(0, 0x1a, 0)), 'scene.fbx', 'model3d'],
  ['ASCII DXF named dxf', utf8(DXF), 'plan.dxf', 'cad'],
  ['ASCII DXF named dwg', utf8(DXF), 'plan.dwg', 'cad'],
  ['ASCII DXF named txt', utf8(DXF), 'plan.txt', 'text'],
  ['DXF opening with a long comment', utf8(`999\n${'made by a converter '.repeat(5)}\n  0\nSECTION\n`), 'plan.dxf', 'cad'],
  ['DXF whose comments outrun the probe', utf8(`999\n${'x'.repeat(600)}\n  0\nSECTION\n`), 'plan.dxf', 'cad'],
  ['prose named dxf', utf8('SECTION 1: scope of works\n'), 'plan.dxf', 'text'],
  ['binary DXF named dxf', cat('AutoCAD Binary DXF\r\n', b(0x1a, 0, 0, 0), 'SECTION', b(0)), 'plan.dxf', 'cad'],
  ['binary DXF under any name', cat('AutoCAD Binary DXF\r\n', b(0x1a, 0, 0, 0), 'SECTION', b(0)), 'plan.bin', 'cad'],
  ['binary FBX under any name', cat('Kaydara FBX Binary  ', b(0, 0x1a, 0), b(0xe8, 0x1c, 0, 0)), 'scene.bin', 'model3d'],
  ['text named epub', utf8('not a book'), 'book.epub', 'text'],

  // UTF-16 is text; an extension from the table still takes its class.
  ['UTF-16 LE with BOM, txt', cat(b(0xff, 0xfe), 'h\0i\0'), 'a.txt', 'text'],
  ['UTF-16 BE with BOM, txt', cat(b(0xfe, 0xff), '\0h\0i'), 'a.txt', 'text'],
  ['UTF-16 without BOM, two units are too few to tell', cat('h\0i\0'), 'a.txt', 'unknown'],
  ['UTF-16 without BOM, txt', cat('hi there\n'.split('').join('\0'), '\0'), 'a.txt', 'text'],
  ['UTF-16 LE with BOM, README', cat(b(0xff, 0xfe), utf16le('Windows Registry Editor Version 5.00\r\n')), 'README', 'text'],
  ['UTF-16 LE without BOM, Chinese with line breaks', utf16le('中文日志\r\n第二行\r\n'), 'app.log', 'text'],
  ['UTF-16 BE without BOM, Chinese with line breaks', utf16be('中文日志\r\n第二行\r\n'), 'app.log', 'text'],
  ['UTF-16 LE with a surrogate pair', utf16le('emoji \u{1F600} ok\n'), 'a.txt', 'text'],
  ['UTF-16 with BOM, pdf extension', cat(b(0xfe, 0xff), '\0h\0i'), 'a.pdf', 'pdf'],
  ['UTF-32 LE mark is not UTF-16', cat(b(0xff, 0xfe, 0, 0), 'h\0\0\0'), 'a.txt', 'unknown'],
  ['UTF-16 LE, Chinese only: no zero byte, so the plain probe takes it', utf16le('中文字中文'), 'a.txt', 'text'],
  ['lone low surrogate is not UTF-16', cat('a\0', b(0x00, 0xdc), 'b\0c\0'), 'a.txt', 'unknown'],
  ['NUL units are binary, not UTF-16', cat('a\0\0\0b\0c\0'), 'a.txt', 'unknown'],
  ['control units are binary, not UTF-16', cat('a\0', b(0x01, 0), 'b\0c\0'), 'a.bin', 'unknown'],
  ['512 NUL bytes', new Uint8Array(512), 'a.txt', 'unknown'],
  ['4 KB of NUL bytes without extension', new Uint8Array(4096), 'data', 'unknown'],
  ['a BMP-like header with NULs', cat('BM', b(0x36, 0x10, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0)), 'a.dat', 'unknown'],
  ['executable header', cat('MZ', b(0x90, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0xff, 0xff)), 'a.exe', 'unknown'],

  // Not text: the probe window.
  ['UTF-16 without BOM, svg', cat('<\0s\0v\0g\0'), 'a.svg', 'image'],
  ['UTF-16 with BOM, obj', cat(b(0xff, 0xfe), 'v\0 \0'), 'm.obj', 'model3d'],
  ['text with an FF byte', cat('abc', b(0xff), 'def'), 'a.txt', 'unknown'],
  ['NUL as byte 511', cat('a'.repeat(511), b(0)), 'a.txt', 'unknown'],
  ['NUL as byte 512 (outside the probe)', cat('a'.repeat(512), b(0)), 'a.txt', 'text'],

  // DWG version header.
  ['AC1015 named txt', DWG, 'drawing.txt', 'cad'],
  ['AC1015 without extension', DWG, 'drawing', 'cad'],
  ['AC1032 named dwg', cat('AC1032', new Uint8Array(8)), 'a.dwg', 'cad'],
  ['AC followed by letters', cat('ACAB', new Uint8Array(8)), 'a.bin', 'unknown'],
  ['AC and one digit only', cat('AC1', b(0)), 'a.bin', 'unknown'],
  ['AC1015 with no NUL at all is text', utf8('AC1015'), 'a.dwg', 'text'],

  // Extension fallback.
  ['empty pdf', b(), 'a.pdf', 'pdf'],
  ['empty txt', b(), 'a.txt', 'unknown'],
  ['empty README', b(), 'README', 'unknown'],
  ['empty png', b(), 'a.png', 'image'],
  ['empty tiff', b(), 'a.tiff', 'image'],
  ['empty dwg', b(), 'a.dwg', 'cad'],
  ['empty psd', b(), 'a.psd', 'design'],
  ['empty stl', b(), 'a.stl', 'model3d'],
  ['empty m4b', b(), 'a.m4b', 'audio'],
  ['empty mkv', b(), 'a.mkv', 'video'],
  ['empty woff2', b(), 'a.woff2', 'font'],
  ['empty sqlite3', b(), 'a.sqlite3', 'data'],
  ['empty tbz2', b(), 'a.tbz2', 'archive'],
  ['empty epub', b(), 'book.epub', 'unknown'],
  ['tar by extension', TAR, 'photos.tar', 'archive'],
  ['tar named tar.gz without gzip bytes', TAR, 'photos.tar.gz', 'archive'],
  ['tar without extension', TAR, 'photos', 'unknown'],
  ['binary named docx (not a ZIP)', b(0, 0, 0, 0), 'a.docx', 'unknown'],
  ['single NUL byte, README', b(0), 'README', 'unknown'],
];

describe('detectFileKind', () => {
  it.each(CASES)('%s', (_label, bytes, name, expected) => {
    expect(detectFileKind(bytes, name)).toBe(expected);
  });

  it('never returns a kind that needs the container test', () => {
    const seen = new Set(CASES.map(([, bytes, name]) => detectFileKind(bytes, name)));
    for (const kind of ['docx', 'xlsx', 'pptx', 'epub'] as const) expect(seen.has(kind)).toBe(false);
  });

  // Indexed reads past the first 512 bytes throw, as do the accessors that would let
  // the reader reach the rest of the buffer; methods see only the first 512 bytes.
  function guarded(target: Uint8Array): { bytes: Uint8Array; maxIndex: () => number } {
    const head = target.subarray(0, 512);
    let max = -1;
    const bytes = new Proxy(target, {
      get(t, prop) {
        if (typeof prop === 'string' && /^\d+$/.test(prop)) {
          const i = Number(prop);
          if (i >= 512) throw new Error(`read at ${i}`);
          max = Math.max(max, i);
          return t[i];
        }
        if (prop === 'length' || prop === 'byteLength') return t.length;
        if (prop === 'buffer' || prop === 'byteOffset') throw new Error(`access to ${prop}`);
        const v: unknown = Reflect.get(head, prop);
        return typeof v === 'function' ? v.bind(head) : v;
      },
    });
    return { bytes, maxIndex: () => max };
  }

  const big = (prefix: Uint8Array | string, fill: number): Uint8Array => {
    const out = new Uint8Array(64 * 1024).fill(fill);
    out.set(typeof prefix === 'string' ? utf8(prefix) : prefix);
    return out;
  };

  it.each<[string, Uint8Array, string, FileKind]>([
    ['long text', big('hello', 0x61), 'a.txt', 'text'],
    ['long ASCII DXF', big(DXF, 0x20), 'a.dxf', 'cad'],
    ['long text with NUL after the window', big('x', 0x61).fill(0, 512), 'a.txt', 'text'],
    ['long DWG', big(DWG, 0), 'a.dwg', 'cad'],
    ['long PNG', big(PNG, 0), 'a.png', 'image'],
    ['long unknown binary', big(b(0xff), 0xff), 'a.bin', 'unknown'],
  ])('reads no more than the first 512 bytes: %s', (_label, target, name, expected) => {
    const { bytes, maxIndex } = guarded(target);
    expect(detectFileKind(bytes, name)).toBe(expected);
    expect(maxIndex()).toBeLessThan(512);
  });
});

describe('extensions', () => {
  it.each([
    ['photo.JPG', 'jpg'],
    ['archive.tar.gz', 'gz'],
    ['README', 'readme'],
    ['trailing.', ''],
    ['.gitignore', 'gitignore'],
    ['文档.Docx', 'docx'],
  ])('extensionOf(%s) = %s', (name, ext) => {
    expect(extensionOf(name)).toBe(ext);
  });

  it.each<[string, FileKind | null]>([
    ['a.png', 'image'],
    ['a.JPEG', 'image'],
    ['a.ico', 'image'],
    ['a.pdf', 'pdf'],
    ['a.dxf', 'cad'],
    ['a.cdr', 'design'],
    ['a.glb', 'model3d'],
    ['a.m4p', 'audio'],
    ['a.m4v', 'video'],
    ['a.epub', 'epub'],
    ['a.otf', 'font'],
    ['a.avif', 'image'],
    ['a.tif', 'image'],
    ['a.parquet', 'data'],
    ['a.tgz', 'archive'],
    ['a.7z', 'archive'],
    ['a.zip', null],
    ['a.docx', null],
    ['a.txt', null],
    ['a.svgz', null],
    ['README', null],
    ['png', 'image'],
  ])('kindFromExtension(%s) = %s', (name, kind) => {
    expect(kindFromExtension(name)).toBe(kind);
  });
});

async function zipOf(entries: Record<string, string>, mutate?: (z: Uint8Array) => void): Promise<Uint8Array> {
  const zip = new JSZip();
  for (const [name, text] of Object.entries(entries)) {
    if (name.endsWith('/')) zip.folder(name);
    else zip.file(name, text, { compression: 'DEFLATE' });
  }
  const out = await zip.generateAsync({ type: 'uint8array' });
  mutate?.(out);
  return out;
}

describe('refineZipKind', () => {
  const ODS = 'application/vnd.oasis.opendocument.spreadsheet';
  const CT = '[Content_Types].xml';
  const OOXML = 'application/vnd.openxmlformats-officedocument';
  const types = (...main: string[]) =>
    `<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/>${main
      .map((t, i) => `<Override PartName="/part${i}.xml" ContentType="${t}"/>`)
      .join('')}</Types>`;
  it.each<[string, Record<string, string>, FileKind]>([
    ['DOCX', { '[Content_Types].xml': '<Types/>', 'word/document.xml': '<w:document/>' }, 'docx'],
    ['XLSX', { '[Content_Types].xml': '<Types/>', 'xl/workbook.xml': '<workbook/>' }, 'xlsx'],
    ['PPTX', { '[Content_Types].xml': '<Types/>', 'ppt/presentation.xml': '<p/>' }, 'pptx'],
    ['XLSB', { 'xl/workbook.bin': '\x83\x01', 'xl/styles.bin': '' }, 'xls'],
    ['XLSB beats an EPUB mimetype', { mimetype: 'application/epub+zip', 'xl/workbook.bin': '' }, 'xls'],
    ['EPUB', { mimetype: 'application/epub+zip', 'OEBPS/content.opf': '<package/>' }, 'epub'],
    ['EPUB mimetype beats word/', { mimetype: 'application/epub+zip', 'word/document.xml': '' }, 'epub'],
    ['ODS', { mimetype: ODS, 'content.xml': '<office:document-content/>' }, 'xls'],
    ['ODS template (longer mimetype)', { mimetype: `${ODS}-template` }, 'xls'],
    ['mimetype with surrounding white space', { mimetype: `\n  ${ODS}\r\n` }, 'xls'],
    ['ODT is a plain ZIP', { mimetype: 'application/vnd.oasis.opendocument.text', 'content.xml': '' }, 'zip'],
    ['mimetype not at the start of its text', { mimetype: 'x application/epub+zip' }, 'zip'],
    ['only a word/ folder entry', { 'word/': '' }, 'docx'],
    ['word/ before xl/', { 'xl/workbook.xml': '', 'word/document.xml': '' }, 'docx'],
    ['xl/ before ppt/', { 'ppt/presentation.xml': '', 'xl/workbook.xml': '' }, 'xlsx'],
    ['prefix must be a folder', { 'worddoc.xml': '', 'xlsx.txt': '' }, 'zip'],
    ['nested word/ folder', { 'backup/word/document.xml': '' }, 'zip'],
    ['mimetype inside a folder', { 'a/mimetype': 'application/epub+zip' }, 'zip'],
    ['plain archive', { 'a.txt': 'hi', 'b.png': 'x' }, 'zip'],
    ['the content types name a workbook whatever the folders', { [CT]: types(`${OOXML}.spreadsheetml.sheet.main+xml`), 'word/document.xml': '', 'xl/workbook.xml': '' }, 'xlsx'],
    ['a macro-enabled presentation', { [CT]: types('application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml'), 'p/deck.xml': '' }, 'pptx'],
    ['a Word template', { [CT]: types(`${OOXML}.wordprocessingml.template.main+xml`) }, 'docx'],
    ['a binary workbook by its content type', { [CT]: types('application/vnd.ms-excel.sheet.binary.macroEnabled.main') }, 'xls'],
    ['content types in single quotes', { [CT]: types(`${OOXML}.presentationml.slideshow.main+xml`).replaceAll('"', "'") }, 'pptx'],
    ['content types naming no main part: the folders decide', { [CT]: types('application/xml'), 'ppt/presentation.xml': '' }, 'pptx'],
    ['content types that are not XML: the folders decide', { [CT]: '\u0000', 'xl/workbook.xml': '' }, 'xlsx'],
  ])('%s', async (_label, entries, expected) => {
    expect(await refineZipKind(await zipOf(entries))).toBe(expected);
  });

  it.each<[string, Record<string, string>, string, FileKind]>([
    ['word/ and xl/ folders, named xlsx', { 'word/a.xml': '', 'xl/workbook.xml': '' }, 'x.xlsx', 'xlsx'],
    ['word/ and xl/ folders, named zip', { 'word/a.xml': '', 'xl/workbook.xml': '' }, 'x.zip', 'docx'],
    ['two main parts, named pptm', { [CT]: types(`${OOXML}.wordprocessingml.document.main+xml`, `${OOXML}.presentationml.presentation.main+xml`) }, 'x.pptm', 'pptx'],
    ['a DOCX named xlsx stays a DOCX', { [CT]: types(`${OOXML}.wordprocessingml.document.main+xml`), 'word/document.xml': '' }, 'x.xlsx', 'docx'],
  ])('the extension only breaks ties: %s', async (_label, entries, name, expected) => {
    expect(await refineZipKind(await zipOf(entries), name)).toBe(expected);
  });

  it('ignores the file name: refinement sees only the entries', async () => {
    const bytes = await zipOf({ 'word/document.xml': '' });
    expect(detectFileKind(bytes, 'report.zip')).toBe('zip');
    expect(await refineZipKind(bytes)).toBe('docx');
  });

  it('ignores an unreadable mimetype entry and falls back to the names', async () => {
    // The mimetype entry comes first: its deflate data starts after the 30-byte header and its name.
    const bytes = await zipOf({ mimetype: 'application/epub+zip', 'word/document.xml': '' }, (z) => {
      z[30 + 'mimetype'.length] = 0xff;
    });
    expect(await refineZipKind(bytes)).toBe('docx');
  });

  it('lets a failure to open the container propagate', async () => {
    await expect(refineZipKind(cat(ZIP, 'garbage'))).rejects.toThrow();
  });
});

describe('viewers and backdrops', () => {
  it('maps every kind but unknown to a viewer, reaching all 24 viewers', () => {
    expect(FILE_KINDS).toHaveLength(26);
    expect(VIEWER_IDS).toHaveLength(24);
    const reached = new Set<ViewerId>();
    for (const kind of FILE_KINDS) {
      const viewer = viewerForKind(kind);
      if (kind === 'unknown') expect(viewer).toBeNull();
      else if (viewer === null) throw new Error(`no viewer for ${kind}`);
      else reached.add(viewer);
    }
    expect([...reached].sort()).toEqual([...VIEWER_IDS].sort());
  });

  it.each<[FileKind, ViewerId]>([
    ['design', 'ImageViewer'],
    ['xls', 'XlsViewer'],
    ['model3d', 'ModelViewer'],
    ['archive', 'ArchiveViewer'],
    ['cbz', 'CbzViewer'],
  ])('%s opens in %s', (kind, viewer) => {
    expect(viewerForKind(kind)).toBe(viewer);
  });

  it.each<[string, ViewerId | null, 'light' | 'dark']>([
    ['a.png', 'ImageViewer', 'dark'],
    ['a.svg', 'ImageViewer', 'light'],
    ['a.SVG', 'ImageViewer', 'light'],
    ['a.tif', 'ImageViewer', 'light'],
    ['a.tiff', 'ImageViewer', 'light'],
    ['a.ai', 'ImageViewer', 'light'],
    ['a.cdr', 'ImageViewer', 'light'],
    ['a.psd', 'ImageViewer', 'dark'],
    ['a.dwg', 'CadViewer', 'dark'],
    ['a.ttf', 'FontViewer', 'dark'],
    ['a.glb', 'ModelViewer', 'dark'],
    ['a.mp4', 'VideoViewer', 'dark'],
    ['a.cbz', 'CbzViewer', 'dark'],
    ['a.mp3', 'AudioViewer', 'light'],
    ['a.pdf', 'PdfViewer', 'light'],
    ['a.docx', 'DocxViewer', 'light'],
    ['a.zip', 'ZipViewer', 'light'],
    ['a.bin', null, 'light'],
    ['chart.EMF', 'ImageViewer', 'light'],
    ['clip.wmz', 'ImageViewer', 'light'],
  ])('defaultBackdrop(%s, %s) = %s', (name, viewer, expected) => {
    expect(defaultBackdrop(name, viewer)).toBe(expected);
  });
});

describe('dxfStructure', () => {
  const SECTION_PAIR = '  0\nSECTION\n  2\nENTITIES\n';
  it.each<[string, Uint8Array, ReturnType<typeof dxfStructure>]>([
    ['plain pairs', utf8('0\nSECTION\n2\nHEADER\n'), 'ascii'],
    ['blank-padded codes', utf8(SECTION_PAIR), 'ascii'],
    ['CR LF line ends', utf8(SECTION_PAIR.replace(/\n/g, '\r\n')), 'ascii'],
    ['CR line ends', utf8(SECTION_PAIR.replace(/\n/g, '\r')), 'ascii'],
    ['tab-padded code and a padded value', utf8('\t0 \nSECTION  \n'), 'ascii'],
    ['comments first', utf8(`999\nwritten by a plotter\n999\n\n${SECTION_PAIR}`), 'ascii'],
    ['a byte-order mark first', cat(b(0xef, 0xbb, 0xbf), SECTION_PAIR), 'ascii'],
    ['no line end after SECTION at the end of the file', utf8('0\nSECTION'), 'ascii'],
    ['the binary sentinel', cat('AutoCAD Binary DXF\r\n', b(0x1a, 0)), 'binary'],
    ['a DWG', cat('AC1032', new Uint8Array(8)), 'not-dxf'],
    ['a code that is no number', utf8('SECTION\n0\n'), 'not-dxf'],
    ['another first pair', utf8('0\nEOF\n'), 'not-dxf'],
    ['a first pair of another code', utf8('2\nSECTION\n'), 'not-dxf'],
    ['a code of five digits', utf8('00000\nSECTION\n'), 'not-dxf'],
    ['comments up to the window', utf8(`999\n${'x'.repeat(100)}\n`), 'undecided'],
    ['a CR at the window edge', utf8(`999\n${'x'.repeat(59)}\r\n0\nSECTION\n`), 'undecided'],
    ['nothing', b(), 'undecided'],
  ])('%s → %s', (_label, bytes, expected) => {
    expect(dxfStructure(bytes, 64)).toBe(expected);
  });
});
