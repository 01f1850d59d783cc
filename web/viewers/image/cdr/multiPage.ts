// The converter's standard output: "CDR2SVGMP1", "PAGES n", then per page "PAGE length"
// and exactly that many bytes of SVG. Bytes after the last page are ignored.

export class CdrOutputError extends Error {
  override name = 'CdrOutputError';
}

export const OUTPUT_MESSAGES = {
  version: 'CDR 解析引擎版本不兼容，请重新构建 wasm',
  malformed: '转换结果格式异常',
  incomplete: '转换结果不完整',
} as const;

const MAGIC = 'CDR2SVGMP1';
const DIGITS = /^\d+$/;

/** The SVG text of every page, or a `CdrOutputError`. */
export function readMultiPageOutput(output: Uint8Array): string[] {
  const decoder = new TextDecoder('utf-8');
  let pos = 0;
  const line = (): string[] => {
    const end = output.indexOf(0x0a, pos);
    if (end < 0) throw new CdrOutputError(OUTPUT_MESSAGES.incomplete);
    const text = decoder.decode(output.subarray(pos, end));
    pos = end + 1;
    const trimmed = text.trim();
    return trimmed === '' ? [] : trimmed.split(/\s+/);
  };
  const first = line();
  if (first.length !== 1 || first[0] !== MAGIC) throw new CdrOutputError(OUTPUT_MESSAGES.version);
  const count = numbered(line(), 'PAGES');
  const pages: string[] = [];
  for (let i = 0; i < count; i++) {
    const length = numbered(line(), 'PAGE');
    if (output.length - pos < length) throw new CdrOutputError(OUTPUT_MESSAGES.incomplete);
    pages.push(decoder.decode(output.subarray(pos, pos + length)));
    pos += length;
  }
  return pages;
}

function numbered(tokens: string[], keyword: string): number {
  if (tokens.length !== 2 || tokens[0] !== keyword || !DIGITS.test(tokens[1])) {
    throw new CdrOutputError(OUTPUT_MESSAGES.malformed);
  }
  const value = Number(tokens[1]);
  if (!Number.isSafeInteger(value)) throw new CdrOutputError(OUTPUT_MESSAGES.malformed);
  return value;
}
