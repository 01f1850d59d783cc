// Which encoding a text file is read in: its byte-order mark, else the UTF-16
// byte pattern, else UTF-8 when every byte sequence is valid UTF-8, else what the
// detector names from a bounded sample. Decoding is the browser's TextDecoder.
import { utf16ByteOrder } from '../../shell/detect';

/** The encodings the person can re-open a text in: shown name and TextDecoder label. */
export const ENCODING_CHOICES = [
  ['UTF-8', 'utf-8'],
  ['UTF-16LE', 'utf-16le'],
  ['UTF-16BE', 'utf-16be'],
  ['GB18030', 'gb18030'],
  ['Big5', 'big5'],
  ['Shift_JIS', 'shift_jis'],
  ['EUC-JP', 'euc-jp'],
  ['EUC-KR', 'euc-kr'],
  ['Windows-1250', 'windows-1250'],
  ['Windows-1251', 'windows-1251'],
  ['Windows-1252', 'windows-1252'],
  ['Windows-1253', 'windows-1253'],
  ['Windows-1254', 'windows-1254'],
  ['Windows-1255', 'windows-1255'],
  ['Windows-1256', 'windows-1256'],
  ['Windows-1257', 'windows-1257'],
  ['Windows-1258', 'windows-1258'],
  // Browsers read ISO-8859-1 and -9 as their Windows supersets; -12 was never published.
  ['ISO-8859-1', 'iso-8859-1'],
  ['ISO-8859-2', 'iso-8859-2'],
  ['ISO-8859-3', 'iso-8859-3'],
  ['ISO-8859-4', 'iso-8859-4'],
  ['ISO-8859-5', 'iso-8859-5'],
  ['ISO-8859-6', 'iso-8859-6'],
  ['ISO-8859-7', 'iso-8859-7'],
  ['ISO-8859-8', 'iso-8859-8'],
  ['ISO-8859-9', 'iso-8859-9'],
  ['ISO-8859-10', 'iso-8859-10'],
  ['ISO-8859-11', 'iso-8859-11'],
  ['ISO-8859-13', 'iso-8859-13'],
  ['ISO-8859-14', 'iso-8859-14'],
  ['ISO-8859-15', 'iso-8859-15'],
  ['KOI8-R', 'koi8-r'],
] as const;

export type EncodingName = (typeof ENCODING_CHOICES)[number][0];

/** How the encoding was settled: the mark, the byte pattern, valid UTF-8, the detector, or the person. */
export type EncodingSource = 'bom' | 'pattern' | 'utf8' | 'detector' | 'fallback' | 'chosen';

export interface DecodedText {
  text: string;
  encoding: EncodingName;
  source: EncodingSource;
}

/** Names an encoding for a sample of bytes, or null when it cannot tell. */
export type Detector = (sample: Uint8Array) => EncodingName | null;

/** Bytes the detector looks at: a bounded sample keeps detection to a few milliseconds. */
export const DETECT_SAMPLE_BYTES = 16 * 1024;

/** When no detector answers: most legacy text our readers open is Chinese. */
export const FALLBACK_ENCODING: EncodingName = 'GB18030';

const LABELS = new Map<string, string>(ENCODING_CHOICES);

export function isEncodingName(name: string): name is EncodingName {
  return LABELS.has(name);
}

/** Decodes in `encoding`: wrong bytes become U+FFFD, a leading mark of that encoding is dropped. */
export function decodeAs(bytes: Uint8Array, encoding: EncodingName): string {
  return new TextDecoder(LABELS.get(encoding)).decode(bytes);
}

// No supported encoding spends more than four bytes on a character (or on a
// replacement character), so this many bytes always yield `chars` characters.
const bytesFor = (chars: number): number => chars * 4 + 4;

/**
 * The first characters of the text, at least `chars` of them when the file has
 * that many, decoding only the bytes needed: the same characters a whole decode
 * starts with (a sequence cut at the end is held back, not replaced).
 */
export function decodePrefix(bytes: Uint8Array, encoding: EncodingName, chars: number): string {
  if (bytes.length <= bytesFor(chars)) return decodeAs(bytes, encoding);
  return new TextDecoder(LABELS.get(encoding)).decode(bytes.subarray(0, bytesFor(chars)), { stream: true });
}

/** Bytes decoded between two yields to the interface thread in a full decode. */
export const DECODE_CHUNK_BYTES = 4 * 1024 * 1024;

/**
 * The whole text, decoded a chunk at a time so the page keeps answering;
 * `onProgress` gets the share done (0..1). Aborting stops it between chunks.
 */
export async function decodeInChunks(
  bytes: Uint8Array,
  encoding: EncodingName,
  signal: AbortSignal,
  onProgress: (done: number) => void = () => {},
  chunkBytes = DECODE_CHUNK_BYTES,
): Promise<string> {
  const decoder = new TextDecoder(LABELS.get(encoding));
  const parts: string[] = [];
  for (let at = 0; at < bytes.length; at += chunkBytes) {
    parts.push(decoder.decode(bytes.subarray(at, at + chunkBytes), { stream: true }));
    onProgress(Math.min(1, (at + chunkBytes) / bytes.length));
    await new Promise((resolve) => setTimeout(resolve, 0));
    if (signal.aborted) throw new DOMException('superseded', 'AbortError');
  }
  parts.push(decoder.decode());
  return parts.join('');
}

/** The encoding a byte-order mark names, if the bytes start with one. */
export function bomEncoding(bytes: Uint8Array): EncodingName | null {
  if (bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return 'UTF-8';
  if (bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xfe) return 'UTF-16LE';
  if (bytes.length >= 2 && bytes[0] === 0xfe && bytes[1] === 0xff) return 'UTF-16BE';
  return null;
}

const strictUtf8 = new TextDecoder('utf-8', { fatal: true });

/** The whole text when every sequence is valid UTF-8, else null (stops at the first bad one). */
export function decodeStrictUtf8(bytes: Uint8Array): string | null {
  try {
    return strictUtf8.decode(bytes);
  } catch {
    return null;
  }
}

/**
 * The part of the file the detector sees, bounded: from the line holding the
 * first non-ASCII byte on, so the words around it (which tell French from
 * Russian in single-byte encodings) come along.
 */
export function detectorSample(bytes: Uint8Array, limit = DETECT_SAMPLE_BYTES): Uint8Array {
  let first = 0;
  while (first < bytes.length && bytes[first] < 0x80) first++;
  if (first === bytes.length) return bytes.subarray(0, limit);
  let start = first;
  const floor = Math.max(0, first - 1024);
  while (start > floor && bytes[start - 1] !== 0x0a) start--;
  return bytes.subarray(start, start + limit);
}

/**
 * Everything but the detector: the person's choice, the mark, the UTF-16
 * pattern, valid UTF-8. Legacy and UTF-16 texts are decoded up to `chars`
 * characters (all of them when no limit is given); valid UTF-8 is known only
 * after the whole file has been checked, and comes whole.
 */
export function decodeWithoutDetector(
  bytes: Uint8Array,
  chosen: EncodingName | null = null,
  chars = Infinity,
): DecodedText | null {
  const decode = (encoding: EncodingName) => (Number.isFinite(chars) ? decodePrefix(bytes, encoding, chars) : decodeAs(bytes, encoding));
  if (chosen) return { text: decode(chosen), encoding: chosen, source: 'chosen' };
  const bom = bomEncoding(bytes);
  // The UTF-32 little-endian mark starts like the UTF-16 one; detection refuses it before here.
  if (bom) return { text: decode(bom), encoding: bom, source: 'bom' };
  const order = utf16ByteOrder(bytes);
  if (order) {
    const encoding = order === 'le' ? 'UTF-16LE' : 'UTF-16BE';
    return { text: decode(encoding), encoding, source: 'pattern' };
  }
  const utf8 = decodeStrictUtf8(bytes);
  return utf8 === null ? null : { text: utf8, encoding: 'UTF-8', source: 'utf8' };
}

/** Decodes with what the detector names for the sample; without an answer, the fallback. */
export function decodeDetected(bytes: Uint8Array, detector: Detector | null, chars = Infinity): DecodedText {
  const named = detector ? detector(detectorSample(bytes)) : null;
  const encoding = named ?? FALLBACK_ENCODING;
  const text = Number.isFinite(chars) ? decodePrefix(bytes, encoding, chars) : decodeAs(bytes, encoding);
  return { text, encoding, source: named ? 'detector' : 'fallback' };
}

/**
 * The whole decision, and the text (its first `chars` characters at least,
 * when a limit is given). The detector's code is fetched only for bytes that need it.
 */
export async function decodeText(
  bytes: Uint8Array,
  chosen: EncodingName | null,
  loadDetector: () => Promise<Detector>,
  chars = Infinity,
): Promise<DecodedText> {
  const settled = decodeWithoutDetector(bytes, chosen, chars);
  if (settled) return settled;
  const detector = await loadDetector().catch((error: unknown) => {
    console.error('[TextViewer] 编码检测不可用', error);
    return null;
  });
  return decodeDetected(bytes, detector, chars);
}
