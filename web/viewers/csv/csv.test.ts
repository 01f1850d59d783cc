// @vitest-environment node
import { execFileSync } from 'node:child_process';
import { describe, expect, it } from 'vitest';
import { CsvParser, MAX_FIELD_CHARS, guessHeader, parseCsv, sniffDelimiter } from './csvParse';
import { readCsvHead } from './csvRead';

describe('RFC 4180 records', () => {
  it.each<[string, string, string, string[][]]>([
    ['plain', 'a,b,c\n1,2,3\n', ',', [['a', 'b', 'c'], ['1', '2', '3']]],
    ['no final line break', 'a,b\n1,2', ',', [['a', 'b'], ['1', '2']]],
    ['CR LF line ends', 'a,b\r\n1,2\r\n', ',', [['a', 'b'], ['1', '2']]],
    ['CR-only line ends', 'a,b\r1,2\r', ',', [['a', 'b'], ['1', '2']]],
    ['quoted delimiter', '"a,b",c\n', ',', [['a,b', 'c']]],
    ['doubled quotes', '"say ""hi""",x\n', ',', [['say "hi"', 'x']]],
    ['embedded LF and CR LF', '"one\ntwo","three\r\nfour"\nz,y\n', ',', [['one\ntwo', 'three\r\nfour'], ['z', 'y']]],
    ['empty fields', ',,\n', ',', [['', '', '']]],
    ['empty quoted field', '"",x\n', ',', [['', 'x']]],
    ['quote inside an unquoted field stays', 'ab"c,d\n', ',', [['ab"c', 'd']]],
    ['unterminated quote ends with the text', '"open,x\n', ',', [['open,x\n']]],
    ['semicolon', 'a;b\n1,5;2\n', ';', [['a', 'b'], ['1,5', '2']]],
    ['tab', 'a\tb\n', '\t', [['a', 'b']]],
    ['pipe', 'a|b|c\n', '|', [['a', 'b', 'c']]],
  ])('%s', (_, text, d, rows) => {
    expect(parseCsv(text, d)).toEqual(rows);
  });

  it('gives the same records however the text is cut into pieces', () => {
    const text = '"a ""q"" b",c\r\n"x\ny",z\r\n1,2';
    for (let cut = 1; cut < text.length; cut++) {
      const p = new CsvParser(',');
      p.feed(text.slice(0, cut));
      p.feed(text.slice(cut));
      expect(p.finish()).toEqual(parseCsv(text, ','));
    }
  });

  it('stops once the records asked for are complete', () => {
    const p = new CsvParser(',', 2);
    expect(p.feed('a\nb\nc\nd\n')).toBe(false);
    expect(p.finish()).toEqual([['a'], ['b']]);
  });

  it('keeps a bounded start of a field of one enormous line, and says so', () => {
    const p = new CsvParser(',', 1);
    const chunk = 'x'.repeat(1 << 20);
    for (let i = 0; i < 50; i++) p.feed(chunk);
    const [row] = p.finish();
    expect(row[0]).toHaveLength(MAX_FIELD_CHARS + 1);
    expect(p.clipped).toBe(true);
  });
});

describe('delimiter and header', () => {
  it.each<[string, string, string]>([
    ['a,b,c\n1,2,3\n4,5,6\n', 'x.csv', ','],
    ['name;price\n"a;b";1,5\nc;2,25\n', 'x.csv', ';'],
    ['a\tb\tc\n1\t2\t3\n', 'x.csv', '\t'],
    ['a|b|c\n1|2|3\n', 'x.txt', '|'],
    // One column: nothing splits it; the name decides.
    ['alone\nvalue\n', 'x.tsv', '\t'],
    ['alone\nvalue\n', 'x.csv', ','],
    // Commas inside quotes do not count.
    ['"a,b,c";d\n"e,f";g\n', 'x.csv', ';'],
  ])('%j in %s', (sample, name, d) => {
    expect(sniffDelimiter(sample, name)).toBe(d);
  });

  it.each<[string, string[][], boolean]>([
    ['names over numbers', [['name', 'price'], ['tea', '3.5']], true],
    ['names over dates', [['day', 'city'], ['2024-01-02', 'Hangzhou']], true],
    ['numbers first', [['1', '2'], ['3', '4']], false],
    ['an empty name', [['name', ''], ['a', '1']], false],
    ['repeated names', [['a', 'a'], ['1', '2']], false],
    ['one record', [['name', 'price']], false],
    ['short text over long text', [['id', 'note'], ['first entry', 'a longer sentence of text']], true],
  ])('%s', (_, rows, header) => {
    expect(guessHeader(rows)).toBe(header);
  });
});

describe('reading the head of a file', () => {
  const iconv = (text: string, to: string) => new Uint8Array(execFileSync('iconv', ['-f', 'UTF-8', '-t', to], { input: text }));

  it.each([
    ['GBK', iconv('城市,人口\n杭州,1200\n北京,2100\n'.repeat(40), 'GBK'), 'GB18030'],
    ['UTF-16LE with a mark', new Uint8Array([0xff, 0xfe, ...iconv('城市,人口\r\n杭州,1200\r\n', 'UTF-16LE')]), 'UTF-16LE'],
    ['UTF-16BE with a mark', new Uint8Array([0xfe, 0xff, ...iconv('城市,人口\r\n杭州,1200\r\n', 'UTF-16BE')]), 'UTF-16BE'],
    ['UTF-8', iconv('城市,人口\n杭州,1200\n', 'UTF-8'), 'UTF-8'],
  ])('%s', async (_, bytes, encoding) => {
    const head = await readCsvHead({ file: new Blob([bytes]), name: 'c.csv', rows: 200, chosen: null });
    expect(head.encoding).toBe(encoding);
    expect(head.rows[0]).toEqual(['城市', '人口']);
    expect(head.rows[1]).toEqual(['杭州', '1200']);
    expect(head.header).toBe(true);
  });

  it('reads only the first records of a long file and says there are more', async () => {
    const body = 'id,value\n' + Array.from({ length: 100_000 }, (_, i) => `${i},${i * 2}`).join('\n');
    const head = await readCsvHead({ file: new Blob([body]), name: 'long.csv', rows: 200, chosen: null });
    expect(head.rows).toHaveLength(200);
    expect(head.more).toBe(true);
    expect(head.rows[199]).toEqual(['198', '396']);
  });

  it('a file of one 50 MB line gives one bounded record', async () => {
    const line = new Uint8Array(50 * 1024 * 1024).fill(0x61);
    const head = await readCsvHead({ file: new Blob([line]), name: 'line.csv', rows: 200, chosen: null });
    expect(head.rows).toHaveLength(1);
    expect(head.rows[0][0].length).toBeLessThanOrEqual(MAX_FIELD_CHARS + 1);
    expect(head.clipped).toBe(true);
  }, 60_000);
});
