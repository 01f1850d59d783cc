import { describe, expect, it } from 'vitest';
import { CELL_BYTES_LIMIT, CELL_TEXT_LIMIT, TABLE_LIST_SQL, cellText, dataMode, dataModeOf, quoteIdentifier, summaryText } from './dataModel';

describe('identifier quoting', () => {
  it.each([
    ['plain', 't1', '"t1"'],
    ['a double quote', 'a"b', '"a""b"'],
    ['only quotes', '""', '""""""'],
    ['the empty name', '', '""'],
    ['a would-be injection', 'x"; DROP TABLE y; --', '"x""; DROP TABLE y; --"'],
    ['single quotes stay', "it's", '"it\'s"'],
  ])('%s', (_name, name, quoted) => {
    expect(quoteIdentifier(name)).toBe(quoted);
  });

  it('lists tables with the fixed text', () => {
    expect(TABLE_LIST_SQL).toBe("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'");
  });
});

describe('mode from the name', () => {
  it.each([
    ['data.parquet', 'parquet'],
    ['DATA.PARQUET', 'parquet'],
    ['a.b.Parquet', 'parquet'],
    ['x.sqlite', 'sqlite'],
    ['x.db', 'sqlite'],
    ['x.dat', 'sqlite'],
    ['parquet', 'sqlite'],
    ['x.parquet.gz', 'sqlite'],
  ])('%s → %s', (name, mode) => {
    expect(dataMode(name)).toBe(mode);
  });

  const bytes = (text: string) => Uint8Array.from(text, (c) => c.charCodeAt(0));
  it.each([
    ['Parquet named x.dat', 'PAR1\u0015', 'x.dat', 'parquet'],
    ['encrypted-footer Parquet named x.db', 'PARE\u0015', 'x.db', 'parquet'],
    ['a database named .parquet', 'SQLite format 3\u0000', 'x.parquet', 'sqlite'],
    ['neither magic: the name decides', 'garbage', 'x.parquet', 'parquet'],
    ['neither magic, another name', 'garbage', 'x.db', 'sqlite'],
    ['the SQLite string without its terminator', 'SQLite format 3!', 'x.parquet', 'parquet'],
  ])('by the leading bytes first: %s', (_label, head, name, mode) => {
    expect(dataModeOf(bytes(head), name)).toBe(mode);
  });
});

describe('cell text', () => {
  it.each([
    ['null', null, 'NULL'],
    ['undefined', undefined, 'NULL'],
    ['empty text', '', ''],
    ['markup stays text', '<b>x</b>', '<b>x</b>'],
    ['integer', 42, '42'],
    ['shortest double', 0.1 + 0.2, '0.30000000000000004'],
    ['small plain', 0.000001, '0.000001'],
    ['smaller in exponent form', 0.0000001, '1e-7'],
    ['large plain', 1e20, '100000000000000000000'],
    ['large exponent', 1e21, '1e+21'],
    ['NaN', Number.NaN, 'NaN'],
    ['infinity', -Infinity, '-Infinity'],
    ['negative zero', -0, '-0'],
    ['big integer beyond 2^53', 9007199254740993n, '9007199254740993'],
    ['most negative 64-bit', -9223372036854775808n, '-9223372036854775808'],
    ['true', true, 'true'],
    ['false', false, 'false'],
    ['bytes', Uint8Array.from([1, 2, 255]), '1,2,255'],
    ['empty blob', new Uint8Array(0), ''],
    ['list', [1, null, 'a', 2n], '1,NULL,a,2'],
    ['record', { a: 1n, b: Uint8Array.from([7]), c: 'x' }, '{"a":"1","b":[7],"c":"x"}'],
  ])('%s', (_name, value, text) => {
    expect(cellText(value)).toBe(text);
  });

  it('shows a date in the long local form', () => {
    const d = new Date(Date.UTC(2024, 0, 2, 3, 4, 5));
    expect(cellText(d)).toBe(d.toString());
  });

  it('cuts very long values', () => {
    expect(cellText('x'.repeat(CELL_TEXT_LIMIT + 5))).toBe(`${'x'.repeat(CELL_TEXT_LIMIT)}…`);
    const blob = new Uint8Array(CELL_BYTES_LIMIT + 1).fill(9);
    expect(cellText(blob)).toBe(`${new Array(CELL_BYTES_LIMIT).fill(9).join(',')},…`);
  });
});

describe('summary line', () => {
  it.each([
    ['sqlite', 2, 0, '数据库表 2 个 · 预览前 200 行 · 只读'],
    ['sqlite', 0, 5, '数据库表 0 个 · 预览前 200 行 · 只读'],
    ['parquet', 0, 3, '列 3 个 · 预览前 100 行 · 只读'],
  ] as const)('%s', (mode, tables, columns, text) => {
    expect(summaryText(mode, tables, columns)).toBe(text);
  });
});
