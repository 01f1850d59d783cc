import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { declaresUtf8, rewriteUtf8CodePage } from './utf8CodePage';
import { renderRtf } from './renderRtf';

const latin1 = (s: string) => Uint8Array.from(s, (c) => c.charCodeAt(0));
const text = (b: Uint8Array) => String.fromCharCode(...b);
const utf8Bytes = (s: string) => new TextEncoder().encode(s);
const HEAD = '{\\rtf1\\ansi\\ansicpg65001 ';

describe('documents in the UTF-8 code page', () => {
  it.each([
    ['escaped sequences', `${HEAD}\\'e4\\'b8\\'ad\\'e6\\'96\\'87}`, '{\\rtf1\\ansi\\ansicpg1252 \\u20013?\\u25991?}'],
    ['an escaped space stays an escape', `${HEAD}a\\'20b}`, "{\\rtf1\\ansi\\ansicpg1252 a\\'20b}"],
    ['a lone byte that is no UTF-8 stays for code page 1252', `${HEAD}caf\\'e9}`, "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9}"],
    ['a character beyond the basic plane becomes two units', `${HEAD}\\'f0\\'9f\\'98\\'80}`, '{\\rtf1\\ansi\\ansicpg1252 \\u-10179?\\u-8704?}'],
    ['\\uc0: no replacement, a delimiter instead', `${HEAD}\\uc0\\'c3\\'a9 1}`, '{\\rtf1\\ansi\\ansicpg1252 \\uc0\\u233  1}'],
    ['\\uc2 counts inside its group only', `${HEAD}{\\uc2\\'c3\\'a9}\\'c3\\'a9}`, '{\\rtf1\\ansi\\ansicpg1252 {\\uc2\\u233??}\\u233?}'],
    ['escaped braces and backslashes are not groups', `${HEAD}\\{\\uc0\\}\\\\\\'c3\\'a9}`, '{\\rtf1\\ansi\\ansicpg1252 \\{\\uc0\\}\\\\\\u233 }'],
    ['binary data is left as it stands', `${HEAD}{\\*\\x\\bin3 \\'e4}\\'c3\\'a9}`, "{\\rtf1\\ansi\\ansicpg1252 {\\*\\x\\bin3 \\'e4}\\u233?}"],
  ])('%s', (_label, source, rewritten) => {
    expect(text(rewriteUtf8CodePage(latin1(source)))).toBe(rewritten);
  });

  it('turns raw UTF-8 bytes into keywords too', () => {
    const source = new Uint8Array([...latin1(HEAD), ...utf8Bytes('中'), ...latin1('}')]);
    expect(text(rewriteUtf8CodePage(source))).toBe('{\\rtf1\\ansi\\ansicpg1252 \\u20013?}');
  });

  it.each([
    ['code page 936', '{\\rtf1\\ansi\\ansicpg936 x}', false],
    ['code page 650010', '{\\rtf1\\ansi\\ansicpg650010 x}', false],
    ['code page 65001', '{\\rtf1\\ansi\\ansicpg65001 x}', true],
  ])('leaves other code pages alone: %s', (_label, source, utf8) => {
    const bytes = latin1(source);
    expect(declaresUtf8(bytes)).toBe(utf8);
    if (!utf8) expect(rewriteUtf8CodePage(bytes)).toBe(bytes);
  });

  it('renders Chinese text and a picture-free mail body that the library refused before', async () => {
    const source = latin1(`${HEAD}{\\fonttbl{\\f0\\fswiss Arial;}}\\f0 \\'e4\\'b8\\'ad\\'e6\\'96\\'87\\'20ok\\par}`);
    const elements = await renderRtf(source.buffer as ArrayBuffer);
    expect(elements.map((e) => e.textContent).join('')).toContain('中文 ok');
    const corpus = readFileSync(resolve(process.cwd(), '../../shared/corpus/rtf/testRTFTIKA_1713.rtf'));
    const mail = await renderRtf(corpus.buffer.slice(corpus.byteOffset, corpus.byteOffset + corpus.length) as ArrayBuffer);
    expect(mail.map((e) => e.textContent).join(' ')).toContain('Attachment');
  });
});
