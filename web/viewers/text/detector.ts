// The encoding detector (jschardet, a port of Mozilla's universal detector
// with language models), in its own chunk: only bytes that are neither marked
// nor valid UTF-8 fetch it.
import type { Detector, EncodingName } from './encoding';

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
for (const n of [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15]) BY_KEY[`ISO8859${n}`] = `ISO-8859-${n}` as EncodingName;

/** Our name for a detector's answer, or null when it is none of ours. */
export function encodingFromDetector(name: string | null | undefined): EncodingName | null {
  if (!name) return null;
  return BY_KEY[name.toUpperCase().replace(/[^A-Z0-9]/g, '')] ?? null;
}

export async function loadDetector(): Promise<Detector> {
  const { detect } = await import('jschardet');
  return (sample) => encodingFromDetector(detect(sample, { detectEncodings: CANDIDATES }).encoding);
}
