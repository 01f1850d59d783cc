import { describe, expect, it } from 'vitest';
import { CdrOutputError, OUTPUT_MESSAGES, readMultiPageOutput } from './multiPage';

const bytes = (text: string) => new TextEncoder().encode(text);
const page = (svg: string) => `PAGE ${bytes(svg).length}\n${svg}`;

describe('readMultiPageOutput', () => {
  it('reads every page by its byte length, UTF-8 included, ignoring what follows', () => {
    const a = '<svg>中文</svg>';
    const b = '<svg/>\nPAGE 3\n';
    expect(readMultiPageOutput(bytes(`CDR2SVGMP1\nPAGES 2\n${page(a)}${page(b)}trailing`))).toEqual([a, b]);
    expect(readMultiPageOutput(bytes('  CDR2SVGMP1 \r\nPAGES\t0\n'))).toEqual([]);
  });

  it.each([
    ['another version', 'CDR2SVGMP2\nPAGES 1\n', OUTPUT_MESSAGES.version],
    ['an empty output', '', OUTPUT_MESSAGES.incomplete],
    ['extra words on the first line', 'CDR2SVGMP1 x\nPAGES 0\n', OUTPUT_MESSAGES.version],
    ['3 declared, 2 present', `CDR2SVGMP1\nPAGES 3\n${page('<svg/>')}${page('<svg/>')}`, OUTPUT_MESSAGES.incomplete],
    ['a length past the end', 'CDR2SVGMP1\nPAGES 1\nPAGE 50\n<svg/>\n', OUTPUT_MESSAGES.incomplete],
    ['garbage digits in the count', 'CDR2SVGMP1\nPAGES 1a\n', OUTPUT_MESSAGES.malformed],
    ['a signed length', 'CDR2SVGMP1\nPAGES 1\nPAGE -5\n', OUTPUT_MESSAGES.malformed],
    ['a wrong keyword', 'CDR2SVGMP1\nPAGE 1\n', OUTPUT_MESSAGES.malformed],
    ['a page line without its line break', 'CDR2SVGMP1\nPAGES 1\nPAGE 6', OUTPUT_MESSAGES.incomplete],
  ])('fails on %s', (_what, text, message) => {
    expect(() => readMultiPageOutput(bytes(text))).toThrow(new CdrOutputError(message));
  });
});
