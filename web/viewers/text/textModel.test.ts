import hljs from 'highlight.js/lib/core';
import { describe, expect, it } from 'vitest';
import { highlightAuto } from '../common/highlight';
import { decodeUtf8, isPlain, isTruncated } from './textModel';

describe('truncation and plain flags', () => {
  it.each([
    // length, fully loaded, truncated, plain
    [199_999, false, false, false],
    [200_000, false, true, false],
    [200_000, true, false, false],
    [500_000, true, false, false],
    [500_001, true, false, true],
  ])('%i chars, full=%s', (length, full, truncated, plain) => {
    const text = 'x'.repeat(length);
    expect(isTruncated(text, full)).toBe(truncated);
    expect(isPlain(text, full)).toBe(plain);
  });

  it('has no flags before any text', () => {
    expect(isTruncated(null, false)).toBe(false);
    expect(isPlain(null, true)).toBe(false);
  });
});

describe('decodeUtf8', () => {
  it.each([
    ['drops a leading byte-order mark', [0xef, 0xbb, 0xbf, 0x61], 'a'],
    ['keeps a byte-order mark that is not leading', [0x61, 0xef, 0xbb, 0xbf], 'a\ufeff'],
    ['turns GBK bytes into replacement characters', [0xc4, 0xe3, 0xba, 0xc3], '\ufffd\ufffd\ufffd'],
    ['counts a non-BMP character as two units', [0xf0, 0x9f, 0x98, 0x80], '\u{1F600}'],
  ])('%s', (_label, bytes, expected) => {
    const text = decodeUtf8(new Uint8Array(bytes));
    expect(text).toBe(expected);
  });
});

describe('highlighting', () => {
  it('registers exactly the supported language set', () => {
    expect(hljs.listLanguages().sort()).toEqual(
      [
        'xml', 'bash', 'c', 'cpp', 'csharp', 'css', 'markdown', 'diff', 'ruby', 'go', 'graphql', 'ini', 'java',
        'javascript', 'json', 'kotlin', 'less', 'lua', 'makefile', 'perl', 'objectivec', 'php', 'php-template',
        'plaintext', 'python', 'python-repl', 'r', 'rust', 'scss', 'shell', 'sql', 'swift', 'yaml', 'typescript',
        'vbnet', 'wasm',
      ].sort(),
    );
  });

  it('escapes the text it highlights', () => {
    const html = highlightAuto('<script>alert(1)</script>');
    expect(html).not.toContain('<script>');
    expect(html).toContain('&lt;');
  });
});
