// @vitest-environment node
import initSqlJs, { type Database, type SqlJsStatic } from 'sql.js';
import { beforeAll, describe, expect, it } from 'vitest';
import { CELL_BYTES_LIMIT, CELL_TEXT_LIMIT } from './dataModel';
import { SQLITE_HEAP_LIMIT, listTables, prepareEngine, previewSql, previewTable, tableColumns } from './sqlitePreview';

let SQL: SqlJsStatic;
beforeAll(async () => {
  SQL = await initSqlJs();
});

/** A database built by `sql`, opened the way the viewer opens one. */
function database(sql: string): Database {
  const made = new SQL.Database();
  made.exec(sql);
  const bytes = made.export();
  made.close();
  const db = new SQL.Database(bytes);
  prepareEngine(db);
  return db;
}

describe('the preview query', () => {
  it.each([
    ['a plain table', 't1', [{ name: 'a', generated: false }], `SELECT CASE typeof("a") WHEN 'text' THEN substr("a", 1, 10001) WHEN 'blob' THEN CASE WHEN length("a") > 1001 THEN substr("a", 1, 1001) ELSE "a" END ELSE "a" END FROM "t1" LIMIT 200`],
    ['a generated column is never read', 't', [{ name: 'g', generated: true }], 'SELECT NULL FROM "t" LIMIT 200'],
    ['quotes in both names', 'a"b', [{ name: 'c"d', generated: true }], 'SELECT NULL FROM "a""b" LIMIT 200'],
    ['a would-be injection stays a name', 'x"; DROP TABLE y; --', [], 'SELECT NULL FROM "x""; DROP TABLE y; --" LIMIT 200'],
  ])('%s', (_label, table, columns, sql) => {
    expect(previewSql(table, columns)).toBe(sql);
  });
});

describe('previewing a table of a hostile database', () => {
  it('lists a generated column, marks it and never evaluates it', () => {
    // b would be 900 MB a row (sql.js copies a column's whole length out, whatever the heap
    // ceiling); c fails when evaluated, with an integer overflow. The schema is written after
    // the rows, as a hostile file is made.
    const db = database(`CREATE TABLE t (a); INSERT INTO t VALUES (1), ('two'); PRAGMA writable_schema=ON;
      UPDATE sqlite_master SET sql = 'CREATE TABLE t (a, b BLOB AS (zeroblob(900000000)) VIRTUAL, c AS (abs(-9223372036854775807 - 1)) VIRTUAL)' WHERE name = 't';`);
    expect(tableColumns(db, 't')).toEqual([
      { name: 'a', generated: false },
      { name: 'b', generated: true },
      { name: 'c', generated: true },
    ]);
    expect(previewTable(db, 't')).toEqual({ columns: ['a', 'b', 'c'], generated: [false, true, true], rows: [['1', '', ''], ['two', '', '']] });
    expect(() => db.exec('SELECT c FROM t')).toThrow(/overflow/);
    db.close();
  });

  it('cuts every stored value to what a cell shows before it leaves the engine', () => {
    const db = database(`CREATE TABLE big (t TEXT, b BLOB, n);
      INSERT INTO big VALUES (printf('%.*c', 50000, 'x'), zeroblob(5000), 9007199254740993), ('', x'', NULL), ('short', x'0102ff', 0.5);`);
    const [[text, blob, number], empty, small] = previewTable(db, 'big').rows;
    expect(text).toBe(`${'x'.repeat(CELL_TEXT_LIMIT)}…`);
    expect(blob).toBe(`${new Array(CELL_BYTES_LIMIT).fill(0).join(',')},…`);
    expect(number).toBe('9007199254740993');
    expect(empty).toEqual(['', '', 'NULL']);
    expect(small).toEqual(['short', '1,2,255', '0.5']);
    db.close();
  });

  it('reads awkward names as names and writes nothing', () => {
    const db = database(`CREATE TABLE "a""b" ("c""d", "") ; INSERT INTO "a""b" VALUES ('v', 'w');
      CREATE TABLE "x""; DROP TABLE y; --" (q); INSERT INTO "x""; DROP TABLE y; --" VALUES (1);
      CREATE TABLE y (keep); INSERT INTO y VALUES ('still here');`);
    expect(listTables(db)).toEqual(['a"b', 'x"; DROP TABLE y; --', 'y']);
    expect(previewTable(db, 'a"b')).toEqual({ columns: ['c"d', ''], generated: [false, false], rows: [['v', 'w']] });
    expect(previewTable(db, 'x"; DROP TABLE y; --').rows).toEqual([['1']]);
    expect(previewTable(db, 'y').rows).toEqual([['still here']]);
    expect(() => db.exec('DELETE FROM y')).toThrow(/readonly|query_only/i);
    db.close();
  });

  it('leaves out the hidden columns of a virtual table, as SELECT * does', () => {
    const db = database(`CREATE VIRTUAL TABLE notes USING fts3(body); INSERT INTO notes VALUES ('hello');`);
    expect(previewTable(db, 'notes')).toEqual({ columns: ['body'], generated: [false], rows: [['hello']] });
    db.close();
  });

  it('a table without rows gives no columns, so no header is shown', () => {
    const db = database('CREATE TABLE e (a, b);');
    expect(previewTable(db, 'e')).toEqual({ columns: [], generated: [], rows: [] });
    db.close();
  });

  it('holds the engine to its heap ceiling', () => {
    const db = database('CREATE TABLE t (a);');
    expect(db.exec('PRAGMA hard_heap_limit')[0].values[0][0]).toBe(SQLITE_HEAP_LIMIT);
    // Made and measured inside the engine: no value leaves it.
    expect(() => db.exec(`SELECT length(randomblob(${SQLITE_HEAP_LIMIT + 1}))`)).toThrow(/memory/i);
    expect(db.exec(`SELECT length(randomblob(1000000))`)[0].values[0][0]).toBe(1000000);
    db.close();
  });
});
