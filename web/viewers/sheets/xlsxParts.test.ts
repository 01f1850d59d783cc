// Workbooks as other writers make them: parts that Excel and LibreOffice read
// and that a stricter reader refused (or took minutes over).
import JSZip from 'jszip';
import { describe, expect, it } from 'vitest';
import { LIVE } from './sheetTestKit';
import type { SheetPreview } from '../common/SpreadsheetTable';
import { loadXlsx } from './XlsxViewer';

const NS = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
const REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const PKG = 'http://schemas.openxmlformats.org/package/2006/relationships';
const CT = 'application/vnd.openxmlformats-officedocument.spreadsheetml';

/** The parts of a one-sheet workbook; each case replaces or leaves out some. */
function parts(sheetData: string, sheetTail = ''): Record<string, string> {
  return {
    '[Content_Types].xml':
      `<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">` +
      `<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>` +
      `<Default Extension="xml" ContentType="application/xml"/>` +
      `<Override PartName="/xl/workbook.xml" ContentType="${CT}.sheet.main+xml"/>` +
      `<Override PartName="/xl/worksheets/sheet1.xml" ContentType="${CT}.worksheet+xml"/>` +
      `<Override PartName="/xl/sharedStrings.xml" ContentType="${CT}.sharedStrings+xml"/>` +
      `<Override PartName="/docProps/app.xml" ContentType="application/vnd.openxmlformats-officedocument.extended-properties+xml"/>` +
      `<Override PartName="/docProps/core.xml" ContentType="application/vnd.openxmlformats-package.core-properties+xml"/></Types>`,
    '_rels/.rels':
      `<?xml version="1.0"?><Relationships xmlns="${PKG}">` +
      `<Relationship Id="rId1" Type="${REL}/officeDocument" Target="xl/workbook.xml"/>` +
      `<Relationship Id="rId2" Type="${REL}/extended-properties" Target="docProps/app.xml"/>` +
      `<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties" Target="docProps/core.xml"/></Relationships>`,
    'docProps/app.xml': `<?xml version="1.0"?><Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"><Company>x</Company></Properties>`,
    'docProps/core.xml': `<?xml version="1.0"?><cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>t</dc:title></cp:coreProperties>`,
    'xl/workbook.xml': `<?xml version="1.0"?><workbook xmlns="${NS}" xmlns:r="${REL}"><sheets><sheet name="数据" sheetId="1" r:id="rId1"/></sheets></workbook>`,
    'xl/_rels/workbook.xml.rels':
      `<?xml version="1.0"?><Relationships xmlns="${PKG}">` +
      `<Relationship Id="rId1" Type="${REL}/worksheet" Target="worksheets/sheet1.xml"/>` +
      `<Relationship Id="rId2" Type="${REL}/sharedStrings" Target="sharedStrings.xml"/></Relationships>`,
    'xl/sharedStrings.xml': `<?xml version="1.0"?><sst xmlns="${NS}" count="2" uniqueCount="2"><si><t>甲</t></si><si><t>乙</t></si></sst>`,
    'xl/worksheets/sheet1.xml': `<?xml version="1.0"?><worksheet xmlns="${NS}" xmlns:r="${REL}"><sheetData>${sheetData}</sheetData>${sheetTail}</worksheet>`,
  };
}

const TWO_STRINGS = '<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>';

async function read(files: Record<string, string | undefined>): Promise<SheetPreview[]> {
  const zip = new JSZip();
  for (const [path, text] of Object.entries(files)) if (text !== undefined) zip.file(path, text);
  const bytes = await zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
  return loadXlsx(new File([bytes as Uint8Array<ArrayBuffer>], 'book.xlsx'), LIVE);
}

type Case = [label: string, files: () => Record<string, string | undefined>, rows: string[][]];

const cases: Case[] = [
  [
    'inline strings, rows and cells without their numbers',
    () =>
      parts(
        '<row><c t="inlineStr"><is><t>Market</t></is></c><c t="inlineStr"><is><t></t></is></c></row>' +
          '<row><c t="inlineStr"><is><t>Prime</t></is></c><c><v>0.0325</v></c></row>',
      ),
    [['Market', ''], ['Prime', '0.0325']],
  ],
  [
    'an HTML line break left open inside a string',
    () => ({
      ...parts('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t>x<br>y</t></is></c></row>'),
      'xl/sharedStrings.xml': `<?xml version="1.0"?><sst xmlns="${NS}"><si><t>line one<br>line two</t></si></sst>`,
    }),
    [['line one<br>line two', 'x<br>y']],
  ],
  [
    'a data validation over the whole sheet',
    () =>
      parts(
        TWO_STRINGS,
        '<dataValidations count="1"><dataValidation type="list" allowBlank="1" sqref="A1:XFD1048576"><formula1>"a,b"</formula1></dataValidation></dataValidations>',
      ),
    [['甲', '乙']],
  ],
  [
    'application properties under a namespace prefix',
    () => ({
      ...parts(TWO_STRINGS),
      'docProps/app.xml':
        '<?xml version="1.0"?><ep:Properties xmlns:ep="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties"><ep:Application>Hancell</ep:Application></ep:Properties>',
    }),
    [['甲', '乙']],
  ],
  [
    'core properties declaring nested entities',
    () => ({
      ...parts(TWO_STRINGS),
      'docProps/core.xml':
        '<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol1 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">]>' +
        '<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:description>&lol1;</dc:description></cp:coreProperties>',
    }),
    [['甲', '乙']],
  ],
  [
    'a table whose filter names more columns than it has, one by icon',
    () => {
      const p = parts(TWO_STRINGS, '<tableParts count="1"><tablePart r:id="rId1"/></tableParts>');
      return {
        ...p,
        'xl/worksheets/_rels/sheet1.xml.rels': `<?xml version="1.0"?><Relationships xmlns="${PKG}"><Relationship Id="rId1" Type="${REL}/table" Target="../tables/table1.xml"/></Relationships>`,
        'xl/tables/table1.xml':
          `<?xml version="1.0"?><table xmlns="${NS}" id="1" name="T" displayName="T" ref="A1:B2"><autoFilter ref="A1:B2">` +
          `<filterColumn colId="0"><iconFilter iconSet="3TrafficLights1" iconId="1"/></filterColumn><filterColumn colId="5" hiddenButton="1"/></autoFilter>` +
          `<tableColumns count="2"><tableColumn id="1" name="甲"/><tableColumn id="2" name="乙"/></tableColumns></table>`,
      };
    },
    [['甲', '乙']],
  ],
  [
    'shared strings of the 2006 beta format',
    () => ({
      ...parts(TWO_STRINGS),
      'xl/sharedStrings.xml': `<?xml version="1.0"?><sst xmlns="http://schemas.microsoft.com/office/excel/2006/2"><sstItem><t>甲</t></sstItem><sstItem><t>乙</t></sstItem></sst>`,
    }),
    [['甲', '乙']],
  ],
  [
    'the workbook at an absolute target, its sheet in a part not named sheetN',
    () => {
      const p = parts(TWO_STRINGS);
      return {
        ...p,
        '_rels/.rels': `<?xml version="1.0"?><Relationships xmlns="${PKG}"><Relationship Id="R1" Type="${REL}/officeDocument" Target="/xl/workbook.xml"/></Relationships>`,
        'xl/_rels/workbook.xml.rels':
          `<?xml version="1.0"?><Relationships xmlns="${PKG}"><Relationship Id="rId1" Type="${REL}/worksheet" Target="/xl/worksheets/sheet.xml"/>` +
          `<Relationship Id="rId2" Type="${REL}/sharedStrings" Target="/xl/sharedStrings.xml"/></Relationships>`,
        'xl/worksheets/sheet.xml': p['xl/worksheets/sheet1.xml'],
        'xl/worksheets/sheet1.xml': undefined,
        'docProps/app.xml': undefined,
        'docProps/core.xml': undefined,
      };
    },
    [['甲', '乙']],
  ],
];

describe('XLSX parts other writers make', () => {
  it.each(cases)('%s', async (_label, files, rows) => {
    const sheets = await read(files());
    expect(sheets).toEqual([{ name: '数据', rows }]);
  });

  it('tens of thousands of merged ranges: each covered cell in the shown rows takes its range’s text', async () => {
    let rows = '';
    let merges = '';
    for (let i = 0; i < 30000; i++) {
      rows += `<row r="${2 * i + 1}"><c r="A${2 * i + 1}" t="inlineStr"><is><t>m${i}</t></is></c></row>`;
      merges += `<mergeCell ref="A${2 * i + 1}:B${2 * i + 2}"/>`;
    }
    const [sheet] = await read(parts(rows, `<mergeCells count="30000">${merges}</mergeCells>`));
    expect(sheet.rows).toHaveLength(200);
    expect(sheet.rows.slice(0, 4)).toEqual([['m0', 'm0'], ['m0', 'm0'], ['m1', 'm1'], ['m1', 'm1']]);
    expect(sheet.rows[199]).toEqual(['m99', 'm99']);
  }, 30_000);

  it('a workbook whose only sheet is a chart sheet is not one it can show', async () => {
    const p = parts('');
    await expect(
      read({
        ...p,
        'xl/_rels/workbook.xml.rels': `<?xml version="1.0"?><Relationships xmlns="${PKG}"><Relationship Id="rId1" Type="${REL}/chartsheet" Target="chartsheets/sheet1.xml"/></Relationships>`,
        'xl/chartsheets/sheet1.xml': `<?xml version="1.0"?><chartsheet xmlns="${NS}"/>`,
        'xl/worksheets/sheet1.xml': undefined,
      }),
    ).rejects.toThrow();
  });
});
