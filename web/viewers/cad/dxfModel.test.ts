import DxfParser from 'dxf-viewer/src/parser/DxfParser.js';
import { describe, expect, it, vi } from 'vitest';
import { DWG_FAILED, dwgBytesToDxfText } from './dwg';
import { DxfParseGiveUp, isSerifFontFile, normalizeStyleFonts, parseDxfText, withoutTextEntities, type DxfModel } from './dxfModel';
import { BinaryDxfError } from './binaryDxf';
import { decodeDxfBuffer, dxfEncodingForCodepage, isDxfBuffer } from './dxfText';

const parseSync = (text: string) => new DxfParser().parseSync(text) as DxfModel | null;

type BinaryPair = [code: number, value: string | number | Uint8Array | bigint | boolean];

/** A binary DXF of `pairs`, with two-byte group codes (R13 on) or one-byte ones (R12). */
function binaryDxf(pairs: BinaryPair[], { wide = true } = {}): Uint8Array {
  const out: number[] = [...new TextEncoder().encode('AutoCAD Binary DXF\r\n'), 0x1a, 0];
  const push = (bytes: ArrayLike<number>) => out.push(...Array.from(bytes));
  const le = (size: number, write: (v: DataView) => void) => {
    const v = new DataView(new ArrayBuffer(size));
    write(v);
    push(new Uint8Array(v.buffer));
  };
  for (const [code, value] of pairs) {
    if (wide) le(2, (v) => v.setInt16(0, code, true));
    else if (code < 255) out.push(code);
    else {
      out.push(255);
      le(2, (v) => v.setInt16(0, code, true));
    }
    if (typeof value === 'string') push([...new TextEncoder().encode(value), 0]);
    else if (value instanceof Uint8Array) push([value.length, ...value]);
    else if (typeof value === 'bigint') le(8, (v) => v.setBigInt64(0, value, true));
    else if (typeof value === 'boolean') out.push(value ? 1 : 0);
    else if ((code >= 60 && code <= 79) || (code >= 270 && code <= 289) || (code >= 1060 && code <= 1070)) le(2, (v) => v.setInt16(0, value, true));
    else if ((code >= 90 && code <= 99) || code === 1071) le(4, (v) => v.setInt32(0, value, true));
    else le(8, (v) => v.setFloat64(0, value, true));
  }
  return Uint8Array.from(out);
}

const LINE_PAIRS: BinaryPair[] = [
  [0, 'SECTION'], [2, 'ENTITIES'],
  [0, 'LINE'], [8, '0'], [62, 1], [10, 0], [20, 0.5], [30, 0], [11, 10], [21, -2.25], [31, 0],
  [0, 'ENDSEC'], [0, 'EOF'],
];

/** A small drawing: optional code page in the header, a style table, one line and one text. */
function dxfBytes(textBytes: number[], codepage?: string): Uint8Array {
  const ascii = (s: string) => [...new TextEncoder().encode(s)];
  const lines = (...parts: string[]) => ascii(parts.join('\n') + '\n');
  const header = codepage ? lines('0', 'SECTION', '2', 'HEADER', '9', '$DWGCODEPAGE', '3', codepage, '0', 'ENDSEC') : [];
  const tables = lines(
    '0', 'SECTION', '2', 'TABLES',
    '0', 'TABLE', '2', 'STYLE', '70', '2',
    '0', 'STYLE', '2', 'Standard', '70', '0', '40', '0', '41', '1', '3', 'romans.shx',
    '0', 'STYLE', '2', 'Body', '70', '0', '40', '0', '41', '1', '3', 'simhei.ttf',
    '0', 'ENDTAB', '0', 'ENDSEC',
  );
  const entities = [
    ...lines('0', 'SECTION', '2', 'ENTITIES', '0', 'LINE', '8', '0', '10', '0', '20', '0', '30', '0', '11', '10', '21', '5', '31', '0'),
    ...lines('0', 'TEXT', '8', '0', '10', '1', '20', '1', '30', '0', '40', '2.5'),
    ...ascii('1\n'),
    ...textBytes,
    ...lines('', '0', 'ENDSEC', '0', 'EOF'),
  ];
  return new Uint8Array([...header, ...tables, ...entities]);
}

// 图纸说明 in GBK
const GBK_TEXT = [0xcd, 0xbc, 0xd6, 0xbd, 0xcb, 0xb5, 0xc3, 0xf7];
const textOf = (model: DxfModel) => model.entities.find((e) => e.type === 'TEXT')?.text;

describe('DXF text-encoding recovery', () => {
  it.each([
    ['GBK with ANSI_936', dxfBytes(GBK_TEXT, 'ANSI_936'), '图纸说明'],
    ['UTF-8 with ANSI_936 (valid UTF-8 wins)', dxfBytes([...new TextEncoder().encode('图纸说明')], 'ANSI_936'), '图纸说明'],
    ['UTF-8 without a code page', dxfBytes([...new TextEncoder().encode('图纸说明')]), '图纸说明'],
    ['Big5 with ANSI_950', dxfBytes([0xb9, 0xcf, 0xaf, 0xc8], 'ANSI_950'), '圖紙'],
    ['windows-1252 with ANSI_1252', dxfBytes([0x44, 0xe9, 0x74, 0x61, 0x69, 0x6c], 'ANSI_1252'), 'Détail'],
  ])('%s', async (_label, bytes, expected) => {
    const model = await parseDxfText(decodeDxfBuffer(bytes), parseSync);
    expect(textOf(model)).toBe(expected);
  });

  it('a GBK drawing without the header variable keeps the replacement characters of UTF-8', () => {
    const text = decodeDxfBuffer(dxfBytes(GBK_TEXT));
    expect(text).toContain('\uFFFD');
    expect(text).not.toContain('图纸');
  });

  it('a code page whose reading has faults of its own keeps the UTF-8 reading', () => {
    // a lead byte followed by a blank is no GBK character either
    const text = decodeDxfBuffer(dxfBytes([0xcd, 0xbc, 0x81, 0x20], 'ANSI_936'));
    expect(text).toContain('\uFFFD');
    expect(text).toContain('SECTION');
  });

  it.each([
    ['ANSI_936', 'gbk'],
    ['ansi_950', 'big5'],
    ['ANSI_932', 'shift_jis'],
    ['ANSI_949', 'euc-kr'],
    ['ANSI_1252', 'windows-1252'],
    ['UTF8 65001', 'utf-8'],
    ['ANSI_1251', 'utf-8'],
    ['', 'utf-8'],
    [undefined, 'utf-8'],
  ])('code page %s → %s', (codepage, label) => {
    expect(dxfEncodingForCodepage(codepage)).toBe(label);
  });

  it.each([
    ['ASCII DXF → true', new TextEncoder().encode('  0\nSECTION\n  2\nHEADER\n'), true],
    ['a 999 comment first → true', new TextEncoder().encode(`999\n${'x'.repeat(40)}\n0\nSECTION\n`), true],
    ['BLOCKS first, CR LF → true', new TextEncoder().encode('  0\r\nSECTION\r\n  2\r\nBLOCKS\r\n'), true],
    ['binary DXF → true', binaryDxf([[0, 'SECTION'], [0, 'EOF']]), true],
    ['DWG → false', new TextEncoder().encode('AC1032\0\0\0\0\0'), false],
    ['empty → false', new Uint8Array(0), false],
  ])('isDxfBuffer: %s', (_label, bytes, expected) => {
    expect(isDxfBuffer(bytes)).toBe(expected);
  });
});

describe('isSerifFontFile', () => {
  it.each([
    ['romans.shx', true],
    ['ROMANC.SHX', true],
    ['romand', true],
    ['romant.shx', true],
    ['scripts.shx', true],
    ['scriptc.shx', true],
    ['Times New Roman.ttf', true],
    ['times.ttf', true],
    ['Georgia.otf', true],
    ['GARAMOND.TTF', true],
    ['Palatino Linotype.ttf', true],
    ['cambria.ttc', true],
    ['Bodoni MT.ttf', true],
    ['Century Gothic.ttf', true],
    ['Bookman Old Style.ttf', true],
    ['NotoSerifCJK.otf', true],
    ['txt.shx', false],
    ['simplex.shx', false],
    ['arial.ttf', false],
    ['simhei.ttf', false],
    ['gbcbig.shx', false],
    ['scriptx.shx', false],
    ['', false],
  ])('%s → %s', (name, expected) => {
    expect(isSerifFontFile(name)).toBe(expected);
  });
});

describe('normalizeStyleFonts', () => {
  const style = (name: string, font: string) => ({ styleName: name, font });

  it.each([
    ['style', 'styles'],
    ['STYLE', 'styles'],
    ['STYLES', 'styles'],
  ])('serif styles under tables.%s become txt; others stay', (tableKey, recordsKey) => {
    const model: DxfModel = {
      entities: [],
      tables: { [tableKey]: { [recordsKey]: { A: style('A', 'romans.shx'), B: style('B', 'simhei.ttf'), C: { styleName: 'C', fontFile: 'Times New Roman.ttf' } } } },
    };
    normalizeStyleFonts(model);
    const styles = (model.tables![tableKey] as { styles: Record<string, { font?: string; fontFile?: string }> }).styles;
    expect(styles.A.font).toBe('txt');
    expect(styles.B.font).toBe('simhei.ttf');
    expect(styles.C.fontFile).toBe('txt');
  });

  it('a parsed drawing with romans.shx is drawn with txt', async () => {
    const model = await parseDxfText(decodeDxfBuffer(dxfBytes(GBK_TEXT, 'ANSI_936')), parseSync);
    normalizeStyleFonts(model);
    const styles = model.tables!.style!.styles as Record<string, { font: string }>;
    expect(styles.Standard.font).toBe('txt');
    expect(styles.Body.font).toBe('simhei.ttf');
  });

  it.each([
    ['no tables', { entities: [] }],
    ['no style table', { entities: [], tables: {} }],
    ['style table without records', { entities: [], tables: { style: {} } }],
  ])('%s: nothing to do', (_label, model) => {
    expect(() => normalizeStyleFonts(model as DxfModel)).not.toThrow();
  });
});

describe('withoutTextEntities', () => {
  it('leaves out TEXT, MTEXT and ATTDEF in the drawing and in every block, without touching the model', () => {
    const entities = ['LINE', 'TEXT', 'MTEXT', 'ATTDEF', 'ATTRIB', 'DIMENSION', 'INSERT'].map((type) => ({ type }));
    const model: DxfModel = {
      entities,
      blocks: { B: { name: 'B', entities: [{ type: 'TEXT' }, { type: 'CIRCLE' }] }, E: { name: 'E' } },
      header: { $ACADVER: 'AC1015' },
    };
    const geometry = withoutTextEntities(model);
    expect(geometry.entities.map((e) => e.type)).toEqual(['LINE', 'ATTRIB', 'DIMENSION', 'INSERT']);
    expect(geometry.blocks!.B.entities!.map((e) => e.type)).toEqual(['CIRCLE']);
    expect(geometry.blocks!.E).toBe(model.blocks!.E);
    expect(geometry.header).toBe(model.header);
    expect(model.entities).toHaveLength(7);
    expect(model.blocks!.B.entities).toHaveLength(2);
  });
});

describe('parseDxfText', () => {
  const text = decodeDxfBuffer(dxfBytes(GBK_TEXT, 'ANSI_936'));

  it('takes the background parser first', async () => {
    const sync = vi.fn(parseSync);
    const model = await parseDxfText(text, sync, async (t) => parseSync(t));
    expect(textOf(model)).toBe('图纸说明');
    expect(sync).not.toHaveBeenCalled();
  });

  it('falls back to parsing here when the background parser fails', async () => {
    const model = await parseDxfText(text, parseSync, () => Promise.reject(new Error('worker failed')));
    expect(textOf(model)).toBe('图纸说明');
  });

  it('does not retry a parser that ran out of time', async () => {
    const sync = vi.fn(parseSync);
    await expect(parseDxfText(text, sync, () => Promise.reject(new DxfParseGiveUp('timed out')))).rejects.toBeInstanceOf(DxfParseGiveUp);
    expect(sync).not.toHaveBeenCalled();
  });

  it.each([
    ['no result', () => null],
  ])('%s is a failure', async (_label, parser) => {
    await expect(parseDxfText('0\nEOF\n', parser)).rejects.toThrow();
  });

  it('a drawing without an entity list is an empty drawing', async () => {
    expect((await parseDxfText('0\nEOF\n', () => ({}) as DxfModel)).entities).toEqual([]);
  });
});

describe('dwgBytesToDxfText', () => {
  it('decodes the converter output as UTF-8 with undecodable bytes as blanks', async () => {
    const out = new Uint8Array([...new TextEncoder().encode('0\nSECTION\n1\nA'), 0xff, ...new TextEncoder().encode('B\n')]);
    const text = await dwgBytesToDxfText(new Uint8Array([0x41, 0x43]), { convertDwgToDxf: () => out });
    expect(text).toBe('0\nSECTION\n1\nA B\n');
  });

  it.each([
    ['empty output', () => new Uint8Array(0)],
    ['missing output', () => undefined as unknown as Uint8Array],
  ])('%s fails with the conversion message', async (_label, convert) => {
    await expect(dwgBytesToDxfText(new Uint8Array([1]), { convertDwgToDxf: convert })).rejects.toThrow(DWG_FAILED);
  });

  it('passes a converter failure on', async () => {
    const convert = () => Promise.reject(new Error('not a DWG'));
    await expect(dwgBytesToDxfText(new Uint8Array([1]), { convertDwgToDxf: convert })).rejects.toThrow('not a DWG');
  });
});

describe('binary DXF', () => {
  it.each([
    ['two-byte codes (R13 on)', true],
    ['one-byte codes (R12)', false],
  ])('%s read as the same drawing as its text form', async (_label, wide) => {
    const model = await parseDxfText(decodeDxfBuffer(binaryDxf(LINE_PAIRS, { wide })), parseSync);
    expect(model.entities).toHaveLength(1);
    expect(model.entities[0]).toMatchObject({ type: 'LINE', colorIndex: 1, vertices: [{ x: 0, y: 0.5 }, { x: 10, y: -2.25 }] });
  });

  it('writes every value type as its text', () => {
    const text = decodeDxfBuffer(
      binaryDxf([[0, 'SECTION'], [160, 1234567890123n], [90, -7], [290, true], [310, Uint8Array.of(0x0a, 0xff)], [1071, 65536], [1005, '1F'], [0, 'EOF']]),
    );
    expect(text).toBe('0\nSECTION\n160\n1234567890123\n90\n-7\n290\n1\n310\n0AFF\n1071\n65536\n1005\n1F\n0\nEOF\n');
  });

  it('keeps the bytes of strings, so the code page still decides', () => {
    const bytes = binaryDxf([
      [0, 'SECTION'], [2, 'HEADER'], [9, '$DWGCODEPAGE'], [3, 'ANSI_936'], [0, 'ENDSEC'],
      [0, 'SECTION'], [2, 'ENTITIES'], [0, 'TEXT'], [8, '0'], [1, '@@@@@@@@'], [0, 'ENDSEC'], [0, 'EOF'],
    ]);
    // 图纸说明 in GBK where the placeholder was
    bytes.set(GBK_TEXT, bytes.indexOf(0x40));
    expect(decodeDxfBuffer(bytes)).toContain('1\n图纸说明\n');
  });

  it.each([
    ['a value cut short', binaryDxf(LINE_PAIRS).slice(0, 60)],
    ['a group code of no known type', binaryDxf([[0, 'SECTION'], [2000, 'x']])],
    ['a string without its end', binaryDxf([[0, 'SECTION']]).slice(0, -1)],
  ])('fails on %s', (_label, bytes) => {
    expect(() => decodeDxfBuffer(bytes)).toThrow(BinaryDxfError);
  });
});

describe('a drawing of block definitions only', () => {
  const lines = (...v: (string | number)[]) => v.join('\n') + '\n';
  const line = (x0: number, y0: number, x1: number, y1: number) => lines('0', 'LINE', '8', '0', '10', x0, '20', y0, '30', 0, '11', x1, '21', y1, '31', 0);
  const block = (name: string, baseX: number, body: string) => lines('0', 'BLOCK', '8', '0', '2', name, '70', 0, '10', baseX, '20', 0, '30', 0) + body + lines('0', 'ENDBLK');
  const library = (entities = '') =>
    lines('  0', 'SECTION', '  2', 'BLOCKS') +
    block('*Model_Space', 0, '') +
    block('*Paper_Space', 0, line(0, 0, 1000, 1000)) +
    block('FRAME', 0, line(0, 0, 100, 0) + line(100, 0, 100, 50)) +
    block('MARK', 5, lines('0', 'CIRCLE', '8', '0', '10', 5, '20', 0, '30', 0, '40', 2)) +
    block('EMPTY', 0, '') +
    lines('  0', 'ENDSEC') +
    (entities ? lines('0', 'SECTION', '2', 'ENTITIES') + entities + lines('0', 'ENDSEC') : '') +
    lines('0', 'EOF');

  it('shows each named block once, side by side, leaving out layouts and empty blocks', async () => {
    const model = await parseDxfText(library(), parseSync);
    expect(model.entities.map((e) => [e.type, e.name])).toEqual([
      ['INSERT', 'FRAME'],
      ['INSERT', 'MARK'],
    ]);
    // Placed where their contents do not overlap: FRAME spans 0…100 × 0…50 from its insert,
    // MARK 3…7 × −2…2 around its base (5, 0).
    const [frame, mark] = model.entities.map((e) => e.position as { x: number; y: number });
    const frameBox = { x0: frame.x, x1: frame.x + 100, y0: frame.y, y1: frame.y + 50 };
    const markBox = { x0: mark.x - 2, x1: mark.x + 2, y0: mark.y - 2, y1: mark.y + 2 };
    const apart = frameBox.x1 < markBox.x0 || markBox.x1 < frameBox.x0 || frameBox.y1 < markBox.y0 || markBox.y1 < frameBox.y0;
    expect(apart).toBe(true);
  });

  it('leaves a drawing with anything in model space as it is', async () => {
    const model = await parseDxfText(library(line(0, 0, 1, 1)), parseSync);
    expect(model.entities.map((e) => e.type)).toEqual(['LINE']);
  });
});
