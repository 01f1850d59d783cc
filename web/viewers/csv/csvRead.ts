// Reads the first records of a delimited text file as a stream: the encoding
// is settled from the file's head (the text viewer's rules), the text is
// decoded and parsed as it arrives, and the read stops once the records asked
// for are complete, so the size of the file does not matter.
import { loadDetector } from '../common/detector';
import { bomEncoding, decodeDetected, decodeStrictUtf8, ENCODING_CHOICES, type EncodingName, type EncodingSource } from '../common/encoding';
import { utf16ByteOrder } from '../../shell/detect';
import { CsvParser, guessHeader, sniffDelimiter, type Delimiter } from './csvParse';

/** Bytes of the head that settle the encoding and the delimiter. */
export const HEAD_BYTES = 64 * 1024;

export interface CsvRequest {
  file: Blob;
  name: string;
  rows: number;
  chosen: EncodingName | null;
}

export interface CsvHead {
  rows: string[][];
  /** The file has records beyond those read. */
  more: boolean;
  encoding: EncodingName;
  source: EncodingSource;
  delimiter: Delimiter;
  header: boolean;
  clipped: boolean;
}

const LABELS = new Map<string, string>(ENCODING_CHOICES);

/** The head without a character cut at its end, for the strict UTF-8 test. */
function wholeLines(head: Uint8Array, complete: boolean): Uint8Array {
  if (complete) return head;
  const nl = head.lastIndexOf(0x0a);
  return nl > 0 ? head.subarray(0, nl + 1) : head;
}

export async function settleEncoding(head: Uint8Array, complete: boolean, chosen: EncodingName | null): Promise<{ encoding: EncodingName; source: EncodingSource }> {
  if (chosen) return { encoding: chosen, source: 'chosen' };
  const bom = bomEncoding(head);
  if (bom) return { encoding: bom, source: 'bom' };
  const order = utf16ByteOrder(head);
  if (order) return { encoding: order === 'le' ? 'UTF-16LE' : 'UTF-16BE', source: 'pattern' };
  if (decodeStrictUtf8(wholeLines(head, complete)) !== null) return { encoding: 'UTF-8', source: 'utf8' };
  const detector = await loadDetector().catch(() => null);
  const { encoding, source } = decodeDetected(head, detector, 0);
  return { encoding, source };
}

export async function readCsvHead({ file, name, rows, chosen }: CsvRequest): Promise<CsvHead> {
  const head = new Uint8Array(await file.slice(0, HEAD_BYTES).arrayBuffer());
  const { encoding, source } = await settleEncoding(head, file.size <= HEAD_BYTES, chosen);
  const label = LABELS.get(encoding) ?? 'utf-8';
  const delimiter = sniffDelimiter(new TextDecoder(label).decode(wholeLines(head, file.size <= HEAD_BYTES)), name);
  // One record more than shown tells whether there are more.
  const parser = new CsvParser(delimiter, rows + 1);
  const reader = file.stream().pipeThrough(new TextDecoderStream(label)).getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (!parser.feed(value)) break;
    }
  } finally {
    // Stops the read: the rest of the file is never decoded.
    reader.cancel().catch(() => undefined);
  }
  const all = parser.finish().filter((r) => !(r.length === 1 && r[0] === ''));
  const shown = all.slice(0, rows);
  return { rows: shown, more: all.length > rows, encoding, source, delimiter, header: guessHeader(shown), clipped: parser.clipped };
}
