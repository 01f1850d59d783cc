import { describe, expect, it } from 'vitest';
import { CELL_BYTES_LIMIT, CELL_TEXT_LIMIT, TABLE_LIST_SQL, cellText, dataMode, previewSql, quoteIdentifier, summaryText } from './dataModel';

describe('identifier quoting in the preview query', () => {
  it.each([
    ['plain', 't1', 'SELECT * FROM "t1" LIMIT 200'],
    ['a double quote', 'a"b', 'SELECT * FROM "a""b" LIMIT 200'],
    ['only quotes', '""', 'SELECT * FROM """""" LIMIT 200'],
    ['the empty name', '', 'SELECT * FROM "" LIMIT 200'],
    ['spaces', 'order details', 'SELECT * FROM "order details" LIMIT 200'],
    ['Chinese', '销售 表', 'SELECT * FROM "销售 表" LIMIT 200'],
    ['a would-be injection', 'x"; DROP TABLE y; --', 'SELECT * FROM "x""; DROP TABLE y; --" LIMIT 200'],
    ['single quotes stay', "it's", 'SELECT * FROM "it\'s" LIMIT 200'],
  ])('%s', (_name, table, sql) => {
    expect(previewSql(table)).toBe(sql);
  });

  it('quotes every double quote, not only the first', () => {
    expect(quoteIdentifier('a"b"c')).toBe('"a""b""c"');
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
