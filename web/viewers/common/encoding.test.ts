// @vitest-environment node
import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { detectFileKind } from '../../shell/detect';
import { encodingFromDetector, loadDetector, mixesScripts, pickCandidate } from './detector';
import {
  DETECT_SAMPLE_BYTES,
  ENCODING_CHOICES,
  FALLBACK_ENCODING,
  decodeAs,
  decodeDetected,
  decodeInChunks,
  decodePrefix,
  decodeText,
  detectorSample,
  type EncodingName,
} from './encoding';

/** Bytes of `text` in `encoding`, made by iconv (the reference the corpus check uses too). */
const iconv = (text: string, encoding: string): Uint8Array =>
  new Uint8Array(execFileSync('iconv', ['-f', 'UTF-8', '-t', encoding], { input: text }));
const cat = (...parts: Uint8Array[]): Uint8Array => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
};
const b = (...xs: number[]) => Uint8Array.from(xs);
const never = () => Promise.reject(new Error('the detector must not be needed'));

const SHORT = {
  zh: '今天天气很好，我们去公园散步吧。',
  zhTw: '今天天氣很好，我們去公園散步吧。',
  ja: 'こんにちは世界',
  ko: '안녕하세요 세계',
  ru: 'Привет, мир',
  de: 'Grüße aus München, schöne Straße.',
};
const LONG = {
  zh: '中华人民共和国国务院办公厅关于印发《国家突发公共事件总体应急预案》的通知。各省、自治区、直辖市人民政府。\n'.repeat(40),
  zhTw: '中華民國行政院關於推動數位轉型的說明文件，請各單位配合辦理，並於期限內回報。\n'.repeat(40),
  ja: '東京都は新型感染症対策として、飲食店への営業時間短縮要請を延長すると発表した。\n'.repeat(40),
  ko: '대한민국 정부는 새로운 경제 정책을 발표했습니다. 국민 여러분의 협조를 부탁드립니다.\n'.repeat(40),
  ru: 'Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация южных губерний.\n'.repeat(40),
  pl: 'Zażółć gęślą jaźń. Pchnąć w tę łódź jeża lub ośm skrzyń fig. Mężny bądź, chroń pułk twój.\n'.repeat(40),
  el: 'Ξεσκεπάζω την ψυχοφθόρα βδελυγμία. Η γρήγορη καφέ αλεπού πηδάει πάνω από τον τεμπέλη σκύλο.\n'.repeat(40),
  // No œ or ’ here: Node's windows-1252 decoder reads 0x80-0x9F as C1 controls (browsers do not; the end-to-end test has them).
  fr: "Le coeur a ses raisons que la raison ne connaît point. Voilà déjà l'été à Noël, garçon naïf.\n".repeat(40),
  tr: 'Pijamalı hasta yağız şoföre çabucak güvendi. Türkçe metin örneği burada yer alıyor.\n'.repeat(40),
};

describe('the decision: mark, pattern, valid UTF-8, then the detector', () => {
  it.each<[string, Uint8Array, EncodingName, string, string]>([
    ['UTF-8 mark', cat(b(0xef, 0xbb, 0xbf), iconv('中文', 'UTF-8')), 'UTF-8', 'bom', '中文'],
    ['UTF-8 mark, then GBK bytes: the mark wins', cat(b(0xef, 0xbb, 0xbf), iconv('中文', 'GBK')), 'UTF-8', 'bom', '\ufffd'.repeat(4)],
    ['UTF-16LE mark', cat(b(0xff, 0xfe), iconv('中文 ok', 'UTF-16LE')), 'UTF-16LE', 'bom', '中文 ok'],
    ['UTF-16BE mark', cat(b(0xfe, 0xff), iconv('中文 ok', 'UTF-16BE')), 'UTF-16BE', 'bom', '中文 ok'],
    ['a mark followed by nothing', b(0xff, 0xfe), 'UTF-16LE', 'bom', ''],
    ['UTF-16LE without a mark', iconv('Windows Registry Editor Version 5.00\r\n中文\r\n', 'UTF-16LE'), 'UTF-16LE', 'pattern', 'Windows Registry Editor Version 5.00\r\n中文\r\n'],
    ['UTF-16BE without a mark', iconv('log line 1\nlog line 2\n', 'UTF-16BE'), 'UTF-16BE', 'pattern', 'log line 1\nlog line 2\n'],
    ['UTF-16LE with an odd last byte', cat(b(0xff, 0xfe), iconv('ab', 'UTF-16LE'), b(0x63)), 'UTF-16LE', 'bom', 'ab\ufffd'],
    ['valid UTF-8', iconv('中文 ok', 'UTF-8'), 'UTF-8', 'utf8', '中文 ok'],
    ['ASCII', iconv('plain ascii\n', 'UTF-8'), 'UTF-8', 'utf8', 'plain ascii\n'],
    ['empty', b(), 'UTF-8', 'utf8', ''],
  ])('%s', async (_label, bytes, encoding, source, text) => {
    const decoded = await decodeText(bytes, null, never);
    expect(decoded).toEqual({ text, encoding, source });
  });

  it('bytes valid in UTF-8 and in GB18030 are read as UTF-8', async () => {
    const bytes = iconv('中文', 'UTF-8');
    const asGbk = decodeAs(bytes, 'GB18030');
    expect(asGbk).not.toContain('\ufffd');
    expect(asGbk).not.toBe('中文');
    expect(await decodeText(bytes, null, never)).toMatchObject({ encoding: 'UTF-8', text: '中文' });
  });

  it('the person’s choice overrides everything, mark included', async () => {
    const bytes = cat(b(0xef, 0xbb, 0xbf), iconv('中文', 'UTF-8'));
    const decoded = await decodeText(bytes, 'GB18030', never);
    expect(decoded.source).toBe('chosen');
    expect(decoded.encoding).toBe('GB18030');
    expect(decoded.text).toBe(decodeAs(bytes, 'GB18030'));
  });

  it('falls back when the detector cannot be loaded or gives no answer', async () => {
    const bytes = iconv('中文', 'GBK');
    const quiet = console.error;
    console.error = () => {};
    try {
      expect(await decodeText(bytes, null, () => Promise.reject(new Error('offline')))).toMatchObject({ encoding: FALLBACK_ENCODING, source: 'fallback', text: '中文' });
    } finally {
      console.error = quiet;
    }
    expect(decodeDetected(bytes, () => null)).toMatchObject({ encoding: FALLBACK_ENCODING, source: 'fallback' });
  });
});

describe('the detector over short and long samples', async () => {
  const detector = await loadDetector();
  const cases: [string, string, string, EncodingName][] = [];
  for (const [length, texts] of [['short', SHORT], ['long', LONG]] as const) {
    cases.push([length, texts.zh, 'GB18030', 'GB18030']);
    cases.push([length, texts.zh, 'GBK', 'GB18030']);
    cases.push([length, texts.zhTw, 'BIG5', 'Big5']);
    cases.push([length, texts.ja, 'SHIFT_JIS', 'Shift_JIS']);
    cases.push([length, texts.ja, 'EUC-JP', 'EUC-JP']);
    cases.push([length, texts.ko, 'EUC-KR', 'EUC-KR']);
    cases.push([length, texts.ru, 'KOI8-R', 'KOI8-R']);
    cases.push([length, texts.ru, 'WINDOWS-1251', 'Windows-1251']);
  }
  cases.push(['long', LONG.pl, 'WINDOWS-1250', 'Windows-1250']);
  cases.push(['long', LONG.el, 'WINDOWS-1253', 'Windows-1253']);
  cases.push(['long', LONG.tr, 'WINDOWS-1254', 'Windows-1254']);
  cases.push(['short', SHORT.de, 'WINDOWS-1252', 'Windows-1252']);
  cases.push(['long', LONG.fr, 'WINDOWS-1252', 'Windows-1252']);

  it.each(cases)('%s %s in %s', async (_length, text, iconvName, expected) => {
    const bytes = iconv(text, iconvName);
    const decoded = await decodeText(bytes, null, () => Promise.resolve(detector));
    expect(decoded.encoding).toBe(expected);
    expect(decoded.source).toBe('detector');
    expect(decoded.text).toBe(text);
  });

  it('ISO-8859-1 text reads with its own characters (the browser reads it as its Windows superset)', async () => {
    const latin1 = 'Voilà déjà l\'été à Noël, garçon naïf. Où est la clé du château ?\n'.repeat(40);
    const bytes = iconv(latin1, 'ISO-8859-1');
    const decoded = await decodeText(bytes, null, () => Promise.resolve(detector));
    expect(['Windows-1252', 'ISO-8859-15']).toContain(decoded.encoding);
    expect(decoded.text).toBe(latin1);
    expect(decodeAs(bytes, 'ISO-8859-1')).toBe(latin1);
  });

  it('names what the text was written in when the bytes are valid in two encodings', async () => {
    // Simplified Chinese in GBK is also well-formed Big5 here, and the other way round.
    const gbk = iconv(LONG.zh, 'GBK');
    const big5 = iconv(LONG.zhTw, 'BIG5');
    const strict = (label: string, bytes: Uint8Array) => new TextDecoder(label, { fatal: true }).decode(bytes);
    expect(() => strict('big5', gbk.subarray(0, 40))).not.toThrow();
    expect(() => strict('gbk', big5.subarray(0, 40))).not.toThrow();
    expect(detector(gbk)).toBe('GB18030');
    expect(detector(big5)).toBe('Big5');
  });

  it('a file that switches encoding midway reads with replacement characters, never fails', async () => {
    const head = LONG.zh.repeat(5);
    const bytes = cat(iconv(head, 'GBK'), iconv(LONG.ja, 'SHIFT_JIS'), b(0xff, 0x80, 0xfe));
    const decoded = await decodeText(bytes, null, () => Promise.resolve(detector));
    expect(decoded.encoding).toBe('GB18030');
    expect(decoded.text.startsWith(head)).toBe(true);
    expect(decoded.text.endsWith('\ufffd')).toBe(true);
  });

  it('a file of one repeated character gives the detector nothing: the fallback reads it', async () => {
    const text = '汉'.repeat(8000);
    const decoded = await decodeText(iconv(text, 'GB18030'), null, () => Promise.resolve(detector));
    expect(decoded).toEqual({ text, encoding: FALLBACK_ENCODING, source: 'fallback' });
  });

  it('looks only at a bounded sample around the first non-ASCII byte, from its line start', () => {
    const bytes = cat(new Uint8Array(100_000).fill(0x61), iconv(LONG.zh.repeat(20), 'GBK'));
    const sample = detectorSample(bytes);
    expect(sample.length).toBe(DETECT_SAMPLE_BYTES);
    expect(sample.findIndex((x) => x >= 0x80)).toBe(1024);
    expect(detector(sample)).toBe('GB18030');
    const lines = cat(iconv('first line\nsecond ', 'UTF-8'), iconv('Grüße', 'WINDOWS-1252'));
    expect(new TextDecoder('windows-1252').decode(detectorSample(lines))).toBe('second Grüße');
  });
});

describe('every decoder on invalid sequences', () => {
  const junk = b(0x80, 0xff, 0xfe, 0x81, 0x00, 0xa1, 0x8e, 0x8f, 0xa0, 0xdf, 0xfd);
  it.each(ENCODING_CHOICES.map(([name]) => name))('%s decodes junk without throwing', (name) => {
    const text = decodeAs(junk, name);
    expect(typeof text).toBe('string');
    expect(text.length).toBeGreaterThan(0);
  });
});

describe('readings that mix scripts inside words are refused', () => {
  it.each([
    ['French read as Windows-1251', decodeAs(iconv("Voilà déjà l'été à Noël, garçon naïf.", 'WINDOWS-1252'), 'Windows-1251'), true],
    ['French read as Windows-1252', "Voilà déjà l'été à Noël, garçon naïf.", false],
    ['Russian', 'Съешь же ещё этих мягких французских булок', false],
    ['Russian with an English name in it', 'Привет, John! Как дела у Microsoft?', false],
    ['Greek', 'Η γρήγορη καφέ αλεπού', false],
    ['ASCII only', 'plain words only', false],
  ])('%s', (_label, text, mixed) => {
    expect(mixesScripts(text)).toBe(mixed);
  });
});

describe('ties between candidates', () => {
  it.each<[string, { encoding: string; confidence: number }[], EncodingName | null]>([
    ['a clear winner', [{ encoding: 'Windows-1251', confidence: 0.4 }, { encoding: 'Windows-1252', confidence: 0.2 }], 'Windows-1251'],
    ['a tie goes to the more common', [{ encoding: 'Windows-1251', confidence: 0.1301 }, { encoding: 'Windows-1252', confidence: 0.13 }], 'Windows-1252'],
    ['names not ours are skipped', [{ encoding: 'MacCyrillic', confidence: 0.5 }, { encoding: 'KOI8-R', confidence: 0.3 }], 'KOI8-R'],
    ['nothing of ours', [{ encoding: 'MacRoman', confidence: 0.5 }], null],
    ['only noise', [{ encoding: 'ISO-8859-5', confidence: 0.0014 }, { encoding: 'Windows-1251', confidence: 0.0008 }], null],
    ['no candidates', [], null],
  ])('%s', (_label, candidates, expected) => {
    expect(pickCandidate(candidates)).toBe(expected);
  });
});

describe('detector names', () => {
  it.each([
    ['GB2312', 'GB18030'],
    ['CP932', 'Shift_JIS'],
    ['CP949', 'EUC-KR'],
    ['iso8859-3', 'ISO-8859-3'],
    ['ISO-8859-1', 'Windows-1252'],
    ['Windows-1256', 'Windows-1256'],
    ['ascii', 'UTF-8'],
    ['MacRoman', null],
    [null, null],
  ])('%s is %s', (name, ours) => {
    expect(encodingFromDetector(name)).toBe(ours);
  });
});

describe('detection classes these files', () => {
  it.each<[string, Uint8Array, string]>([
    ['UTF-16LE with a mark', cat(b(0xff, 0xfe), iconv('中文\r\n', 'UTF-16LE')), 'text'],
    ['UTF-16LE without a mark', iconv('hello, 中文\r\n', 'UTF-16LE'), 'text'],
    ['GBK', iconv(SHORT.zh, 'GBK'), 'text'],
    ['Shift_JIS', iconv(SHORT.ja, 'SHIFT_JIS'), 'text'],
    ['NUL bytes', new Uint8Array(1024), 'unknown'],
  ])('%s', (_label, bytes, kind) => {
    expect(detectFileKind(bytes, 'a.txt')).toBe(kind);
  });
});

describe('partial and chunked decoding give the characters a whole decode gives', () => {
  // Four-byte GB18030 sequences, surrogate pairs and multi-byte characters across every cut.
  const text = 'Ab中文\u{20BB7}€ß한국어こんにちは\u{1F600}\n'.repeat(60);
  it.each<[string, EncodingName]>([
    ['GB18030', 'GB18030'],
    ['UTF-16LE', 'UTF-16LE'],
    ['UTF-16BE', 'UTF-16BE'],
    ['UTF-8', 'UTF-8'],
  ])('%s', async (iconvName, encoding) => {
    const bytes = cat(iconv(text, iconvName), b(0x81));
    const whole = decodeAs(bytes, encoding);
    for (const chars of [1, 7, 100, 599]) {
      const prefix = decodePrefix(bytes, encoding, chars);
      expect(prefix.length).toBeGreaterThanOrEqual(chars);
      expect(whole.startsWith(prefix)).toBe(true);
    }
    const seen: number[] = [];
    for (const chunk of [3, 7, 1000]) {
      expect(await decodeInChunks(bytes, encoding, new AbortController().signal, (d) => seen.push(d), chunk)).toBe(whole);
    }
    expect(seen.at(-1)).toBe(1);
  });

  it('junk bytes never make a prefix shorter than asked', () => {
    const junk = new Uint8Array(4000).fill(0xff);
    for (const [name] of ENCODING_CHOICES) expect(decodePrefix(junk, name, 900).length).toBeGreaterThanOrEqual(900);
  });

  it('an aborted full decode stops between chunks', async () => {
    const controller = new AbortController();
    const run = decodeInChunks(new Uint8Array(100), 'UTF-8', controller.signal, () => controller.abort(), 10);
    await expect(run).rejects.toMatchObject({ name: 'AbortError' });
  });
});
