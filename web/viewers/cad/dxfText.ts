import { dxfStructure } from '../../shell/detect';
import { binaryDxfToText } from './binaryDxf';

// However long the leading comments, a DXF's first section starts within this.
const STRUCTURE_WINDOW = 64 * 1024;

/**
 * True when the bytes are a DXF (text, by its code / value line pairs; or binary, by its
 * sentinel) rather than a DWG. Only a structure that breaks the pairs says no.
 */
export function isDxfBuffer(bytes: Uint8Array): boolean {
  return bytes.length > 0 && dxfStructure(bytes, STRUCTURE_WINDOW) !== 'not-dxf';
}

const CODEPAGE_ENCODINGS: Record<string, string> = {
  '936': 'gbk',
  '950': 'big5',
  '932': 'shift_jis',
  '949': 'euc-kr',
  '1252': 'windows-1252',
  '65001': 'utf-8',
};

/** Text-decoder label for a `$DWGCODEPAGE` value such as `ANSI_936`; UTF-8 for anything unknown. */
export function dxfEncodingForCodepage(codepage: string | null | undefined): string {
  const digits = (codepage ?? '').replace(/\D/g, '');
  return CODEPAGE_ENCODINGS[digits] ?? 'utf-8';
}

const CODEPAGE_VARIABLE = /\$DWGCODEPAGE\s+3\s+([^\r\n]*)/;

function decodeWith(label: string, bytes: Uint8Array): string | null {
  try {
    return new TextDecoder(label).decode(bytes);
  } catch {
    return null; // the runtime lacks this decoder
  }
}

/**
 * DXF text from its bytes (a binary DXF is written out as text first). UTF-8 first; a drawing that is not valid UTF-8 is read in the
 * code page its header names, unless that reading has faults of its own.
 */
export function decodeDxfBuffer(bytes: Uint8Array): string {
  if (dxfStructure(bytes, STRUCTURE_WINDOW) === 'binary') bytes = binaryDxfToText(bytes);
  const utf8 = new TextDecoder('utf-8').decode(bytes);
  if (!utf8.includes('\uFFFD')) return utf8;
  const head = new TextDecoder('latin1').decode(bytes.subarray(0, 4096));
  const encoding = dxfEncodingForCodepage(CODEPAGE_VARIABLE.exec(head)?.[1]?.trim());
  if (encoding === 'utf-8') return utf8;
  const recoded = decodeWith(encoding, bytes);
  return recoded === null || recoded.includes('\uFFFD') ? utf8 : recoded;
}
