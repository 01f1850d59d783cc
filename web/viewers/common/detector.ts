// The encoding detector (jschardet, a port of Mozilla's universal detector
// with language models), in its own chunk: only bytes that are neither marked
// nor valid UTF-8 fetch it.
import { ENCODING_CHOICES, decodeAs, type Detector, type EncodingName } from './encoding';

// What the detector may answer: our choices under its names (supersets included).
const CANDIDATES = [
  'UTF-8', 'ascii', 'GB18030', 'Big5', 'SHIFT_JIS', 'CP932', 'EUC-JP', 'EUC-KR', 'CP949', 'KOI8-R',
  'Windows-1250', 'Windows-1251', 'Windows-1252', 'Windows-1253', 'Windows-1254', 'Windows-1255',
  'Windows-1256', 'Windows-1257', 'Windows-1258',
  'ISO-8859-1', 'ISO-8859-2', 'ISO-8859-3', 'ISO-8859-4', 'ISO-8859-5', 'ISO-8859-6', 'ISO-8859-7',
  'ISO-8859-8', 'ISO-8859-9', 'ISO-8859-10', 'ISO-8859-11', 'ISO-8859-13', 'ISO-8859-14', 'ISO-8859-15',
];

const BY_KEY: Record<string, EncodingName> = {
  UTF8: 'UTF-8',
  ASCII: 'UTF-8',
  UTF16LE: 'UTF-16LE',
  UTF16BE: 'UTF-16BE',
  GB18030: 'GB18030',
  GB2312: 'GB18030',
  GBK: 'GB18030',
  BIG5: 'Big5',
  CP950: 'Big5',
  SHIFTJIS: 'Shift_JIS',
  CP932: 'Shift_JIS',
  SJIS: 'Shift_JIS',
  WINDOWS31J: 'Shift_JIS',
  EUCJP: 'EUC-JP',
  EUCKR: 'EUC-KR',
  CP949: 'EUC-KR',
  KOI8R: 'KOI8-R',
};
for (let n = 1250; n <= 1258; n++) BY_KEY[`WINDOWS${n}`] = `Windows-${n}` as EncodingName;
for (const n of [2, 3, 4, 5, 6, 7, 8, 10, 11, 13, 14, 15]) BY_KEY[`ISO8859${n}`] = `ISO-8859-${n}` as EncodingName;
// Browsers read these two as their Windows supersets: name the decoder that runs.
BY_KEY.ISO88591 = 'Windows-1252';
BY_KEY.ISO88599 = 'Windows-1254';

/** Our name for a detector's answer, or null when it is none of ours. */
export function encodingFromDetector(name: string | null | undefined): EncodingName | null {
  if (!name) return null;
  return BY_KEY[name.toUpperCase().replace(/[^A-Z0-9]/g, '')] ?? null;
}

// Scores this close are a tie, not evidence.
const TIE = 0.002;
// Below this a candidate is noise (a file of one repeated character scores every
// single-byte encoding near zero); with nothing above it the fallback applies.
const MIN_CONFIDENCE = 0.01;

// Among tied candidates, the one met most often in files people open here.
const PREFERRED: readonly EncodingName[] = [
  'UTF-8', 'GB18030', 'Big5', 'Shift_JIS', 'EUC-JP', 'EUC-KR', 'Windows-1252', 'ISO-8859-1', 'ISO-8859-15',
  'Windows-1251', 'KOI8-R',
];
const ORDER: readonly EncodingName[] = [...PREFERRED, ...ENCODING_CHOICES.map(([name]) => name).filter((n) => !PREFERRED.includes(n))];

// Letters of scripts a single-byte encoding can put inside a Latin word by mistake.
const FOREIGN_LETTER = /[\p{Script=Cyrillic}\p{Script=Greek}\p{Script=Hebrew}\p{Script=Arabic}\p{Script=Thai}]/u;
const LATIN_LETTER = /[A-Za-z]/;
const WORD = /\p{L}+/gu;

/**
 * True when reading the sample this way puts letters of another script inside
 * Latin words ("Voilа" with a Cyrillic а): a French text read as Windows-1251.
 * A real Russian or Greek text keeps its words in one script.
 */
export function mixesScripts(text: string): boolean {
  let foreign = 0;
  let mixed = 0;
  for (const [word] of text.matchAll(WORD)) {
    if (!FOREIGN_LETTER.test(word)) continue;
    foreign++;
    if (LATIN_LETTER.test(word)) mixed++;
  }
  return foreign > 0 && mixed * 5 > foreign;
}

/**
 * The best-scored candidate whose reading of the sample keeps words in one
 * script; among candidates scored alike (Latin texts often tie between
 * Windows-1252 and Windows-1251), the more common one.
 */
export function pickCandidate(
  candidates: readonly { encoding: string | null; confidence: number }[],
  plausible: (name: EncodingName) => boolean = () => true,
): EncodingName | null {
  const ours = candidates
    .map((c) => ({ name: encodingFromDetector(c.encoding), confidence: c.confidence }))
    .filter(
      (c): c is { name: EncodingName; confidence: number } =>
        c.name !== null && c.confidence >= MIN_CONFIDENCE && plausible(c.name),
    );
  if (ours.length === 0) return null;
  const best = Math.max(...ours.map((c) => c.confidence));
  const tied = ours.filter((c) => best - c.confidence <= TIE).map((c) => c.name);
  return ORDER.find((name) => tied.includes(name)) ?? null;
}

export async function loadDetector(): Promise<Detector> {
  const { detectAll } = await import('jschardet');
  return (sample) =>
    pickCandidate(detectAll(sample, { detectEncodings: CANDIDATES, minimumThreshold: 0 }), (name) => !mixesScripts(decodeAs(sample, name)));
}
