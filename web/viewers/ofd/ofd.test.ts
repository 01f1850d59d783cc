import { afterEach, describe, expect, it } from 'vitest';
import { documentXml, entryXml, ofdPackage, ofdParts, pageXml, resXml, textObject } from '../../e2e/ofdFixtures.mjs';
import { zipKindFromEntries } from '../../shell/detect';
import { ResourceScope } from '../common/resourceScope';
import { MAX_PAGES, OFD_NO_ENTRY } from './ofdDocument';
import { OFD_BAD_PART_NAME, resolvePart } from './ofdPackage';
import { svgPathData } from './ofdPath';
import { repairSfnt } from './ofdFont';
import { jbig2Pdf, jbig2Stream } from './ofdJbig2';
import { expandDeltas } from './ofdRender';
import { findSealPicture } from './ofdSeal';
import { OfdSession, type FontHost } from './ofdSession';
import { OFD_XML_REFUSED } from './ofdXml';

let scope = new ResourceScope();
afterEach(() => {
  scope.dispose();
  scope = new ResourceScope();
});

async function open(parts: Record<string, string | Uint8Array | null>, fonts: FontHost | null = null): Promise<OfdSession> {
  return OfdSession.open(await ofdPackage(parts), { scope, fonts });
}

/** The page's SVG parsed back, for reading what it draws. */
function drawn(svg: string): Element {
  return new DOMParser().parseFromString(svg, 'image/svg+xml').documentElement;
}

describe('part paths', () => {
  it.each([
    ['Doc_0/Document.xml', 'Pages/Page_0/Content.xml', 'Doc_0/Pages/Page_0/Content.xml'],
    ['Doc_0/Signs/Signatures.xml', '/Doc_0/Signs/Sign_0/Signature.xml', 'Doc_0/Signs/Sign_0/Signature.xml'],
    ['Doc_0/Document.xml', './Res/../Res\\a.png', 'Doc_0/Res/a.png'],
    ['OFD.xml', 'Doc_0//Document.xml', 'Doc_0/Document.xml'],
  ])('from %s, %s is %s', (base, ref, path) => {
    expect(resolvePart(base, ref)).toBe(path);
  });

  it.each([
    ['OFD.xml', '../Document.xml'],
    ['Doc_0/Document.xml', '../../etc/passwd'],
    ['Doc_0/Document.xml', '/../x.xml'],
  ])('from %s, %s climbs out of the package and is refused', (base, ref) => {
    expect(() => resolvePart(base, ref)).toThrow(OFD_BAD_PART_NAME);
  });
});

describe('abbreviated path data', () => {
  it.each([
    ['M 10.07 5.54 B 10.07 3.04 8.04 1 5.53 1 C', 'M10.07 5.54C10.07 3.04 8.04 1 5.53 1Z'],
    ['S 0 0 L 73 0', 'M0 0L73 0'],
    ['M 0 0 Q 1 2 3 4', 'M0 0Q1 2 3 4'],
    ['M 0 0 A 5 5 0 1 0 10 0', 'M0 0A5 5 0 1 0 10 0'],
    ['L 5 5', 'M0 0L5 5'],
    ['M 1 1 L x 2 L 3 3', 'M1 1L3 3'],
    ['M 1 1 L 2', 'M1 1'],
    ['', ''],
  ])('%s', (data, d) => {
    expect(svgPathData(data, { left: 100, exhausted: false })).toBe(d);
  });

  it('stops at the budget and says so', () => {
    const budget = { left: 3, exhausted: false };
    expect(svgPathData('M 0 0 L 1 1 L 2 2 L 3 3', budget)).toBe('M0 0L1 1L2 2');
    expect(budget.exhausted).toBe(true);
  });
});

describe('glyph positions', () => {
  it.each([
    ['g 3 2.5', 10, [2.5, 2.5, 2.5]],
    ['1 g 2 3 4', 10, [1, 3, 3, 4]],
    ['g 4 1.5875 3.175 g 2 1.5875', 10, [1.5875, 1.5875, 1.5875, 1.5875, 3.175, 1.5875, 1.5875]],
    // A repetition count larger than the text has gaps is cut to the text.
    ['g 1000000000 1', 3, [1, 1, 1]],
    ['g x 1', 5, []],
  ])('%s over %i gaps', (value, max, out) => {
    expect(expandDeltas(value, max)).toEqual(out);
  });

  it('places each character at X plus the deltas before it, and later characters by the last delta', async () => {
    const session = await open(ofdParts('', { 'Doc_0/Pages/Page_0/Content.xml': pageXml(textObject('发票代码ABCD', { deltaX: 'g 3 4 2' })) }));
    const text = drawn((await session.renderPage(0)).svg).querySelector('text');
    expect(text?.getAttribute('x')).toBe('0 4 8 12 14 16 18 20');
    expect(text?.textContent).toBe('发票代码ABCD');
  });
});

describe('the drawn page', () => {
  it('draws template pages behind and in front of the content, in their z-order', async () => {
    const tpl = (word: string) => pageXml(textObject(word));
    const session = await open(
      ofdParts('正文', {
        'Doc_0/Document.xml': documentXml({
          common: '<ofd:TemplatePage ID="7" BaseLoc="Tpls/back.xml"/><ofd:TemplatePage ID="8" BaseLoc="Tpls/front.xml" ZOrder="Foreground"/>',
        }),
        'Doc_0/Tpls/back.xml': tpl('背景'),
        'Doc_0/Tpls/front.xml': tpl('前景'),
        'Doc_0/Pages/Page_0/Content.xml': pageXml(textObject('正文'), '<ofd:Template TemplateID="8"/><ofd:Template TemplateID="7"/>'),
      }),
    );
    const texts = Array.from(drawn((await session.renderPage(0)).svg).querySelectorAll('text'), (t) => t.textContent);
    expect(texts).toEqual(['背景', '正文', '前景']);
  });

  it('colours a path by its draw parameter, its Relative chain first, and the object last', async () => {
    const res = resXml(
      '<ofd:DrawParams><ofd:DrawParam ID="40" LineWidth="2"><ofd:StrokeColor Value="255 0 0"/></ofd:DrawParam><ofd:DrawParam ID="41" Relative="40" Join="Round"/></ofd:DrawParams>',
    );
    const session = await open(
      ofdParts('', {
        'Doc_0/PublicRes.xml': res,
        'Doc_0/Pages/Page_0/Content.xml': pageXml(
          '<ofd:PathObject ID="30" Boundary="0 0 10 10" DrawParam="41"><ofd:AbbreviatedData>M 0 0 L 5 5</ofd:AbbreviatedData></ofd:PathObject>' +
            '<ofd:PathObject ID="31" Boundary="0 0 10 10" DrawParam="41" LineWidth="0.5"><ofd:StrokeColor Value="0 0 255"/><ofd:AbbreviatedData>M 0 0 L 5 5</ofd:AbbreviatedData></ofd:PathObject>',
        ),
      }),
    );
    const paths = Array.from(drawn((await session.renderPage(0)).svg).querySelectorAll('path'), (p) => [
      p.getAttribute('stroke'),
      p.getAttribute('stroke-width'),
      p.getAttribute('stroke-linejoin'),
    ]);
    expect(paths).toEqual([
      ['rgb(255,0,0)', '2', 'round'],
      ['rgb(0,0,255)', '0.5', 'round'],
    ]);
  });

  it('escapes the text and attribute values of the file', async () => {
    const session = await open(ofdParts('&lt;script&gt;alert(1)&lt;/script&gt;"\'&amp;'));
    const svg = (await session.renderPage(0)).svg;
    expect(svg).not.toContain('<script');
    expect(drawn(svg).querySelector('text')?.textContent).toBe('<script>alert(1)</script>"\'&');
  });

  it('draws an annotation of the page at its appearance box', async () => {
    const session = await open(
      ofdParts('正文', {
        'Doc_0/Document.xml': documentXml({ extra: '<ofd:Annotations>Annots/Annotations.xml</ofd:Annotations>' }),
        'Doc_0/Annots/Annotations.xml': `<ofd:Annotations xmlns:ofd="http://www.ofdspec.org/2016"><ofd:Page PageID="1"><ofd:FileLoc>Page_0/Annotation.xml</ofd:FileLoc></ofd:Page></ofd:Annotations>`,
        'Doc_0/Annots/Page_0/Annotation.xml': `<ofd:PageAnnot xmlns:ofd="http://www.ofdspec.org/2016"><ofd:Annot ID="50" Type="Watermark"><ofd:Appearance Boundary="30 40 50 20">${textObject('水印', { x: 0, y: 0 })}</ofd:Appearance></ofd:Annot><ofd:Annot ID="51" Visible="false"><ofd:Appearance Boundary="0 0 5 5">${textObject('隐藏')}</ofd:Appearance></ofd:Annot></ofd:PageAnnot>`,
      }),
    );
    const svg = drawn((await session.renderPage(0)).svg);
    const annot = svg.querySelector('.ofd-annot');
    expect(annot?.getAttribute('transform')).toBe('translate(30 40)');
    expect(annot?.textContent).toBe('水印');
    expect(svg.textContent).not.toContain('隐藏');
  });

  it('finds a seal picture in DER: a type string before its octet string', () => {
    const png = [0x89, 0x50, 0x4e, 0x47];
    // SEQUENCE { IA5String "ES", SEQUENCE { IA5String "png", OCTET STRING png } }
    const inner = [0x16, 3, 0x70, 0x6e, 0x67, 0x04, png.length, ...png];
    const der = new Uint8Array([0x30, 4 + 2 + inner.length, 0x16, 2, 0x45, 0x53, 0x30, inner.length, ...inner]);
    const picture = findSealPicture(der);
    expect(picture?.type).toBe('png');
    expect(Array.from(picture?.data ?? [])).toEqual(png);
    // A length that runs past the buffer ends the walk.
    expect(findSealPicture(new Uint8Array([0x30, 0x84, 0x7f, 0xff, 0xff, 0xff, 0x16]))).toBeNull();
  });
});

describe('JBIG2 pictures', () => {
  // File header (sequential, one page), then a page information segment of 100 × 64 pixels.
  const header = [0x97, 0x4a, 0x42, 0x32, 0x0d, 0x0a, 0x1a, 0x0a, 0x01, 0, 0, 0, 1];
  const pageInfo = [0, 0, 0, 0, 0x30, 0x00, 0x01, 0, 0, 0, 19, 0, 0, 0, 100, 0, 0, 0, 64, ...new Array(11).fill(0)];

  it('finds the page size and the embedded segments after the file header', () => {
    const stream = jbig2Stream(new Uint8Array([...header, ...pageInfo]));
    expect(stream && [stream.width, stream.height, stream.embedded.length]).toEqual([100, 64, pageInfo.length]);
  });

  it.each([
    ['not JBIG2', [0x89, 0x50, 0x4e, 0x47, ...new Array(20).fill(0)]],
    ['random-access organisation', [...header.slice(0, 8), 0x00, 0, 0, 0, 1, ...pageInfo]],
    ['a segment running past the end', [...header, 0, 0, 0, 0, 0x26, 0x00, 0x01, 0xff, 0, 0, 0]],
  ])('%s gives nothing', (_, bytes) => {
    expect(jbig2Stream(new Uint8Array(bytes))).toBeNull();
  });

  it('wraps the segments in a one-page PDF whose cross-reference table points at its objects', () => {
    const pdf = new TextDecoder('latin1').decode(jbig2Pdf({ embedded: new Uint8Array([1, 2, 3]), width: 100, height: 64 }));
    const xref = Number(/startxref\n(\d+)/.exec(pdf)?.[1]);
    expect(pdf.slice(xref, xref + 4)).toBe('xref');
    const offsets = [...pdf.slice(xref).matchAll(/^(\d{10}) 00000 n $/gm)].map((m) => Number(m[1]));
    expect(offsets.map((o, i) => pdf.startsWith(`${i + 1} 0 obj`, o))).toEqual([true, true, true, true, true]);
    expect(pdf).toContain('/Filter /JBIG2Decode /Length 3');
  });
});

describe('detection', () => {
  it('a ZIP with OFD.xml at its root is an OFD document, whatever it is called', async () => {
    expect(await zipKindFromEntries(['OFD.xml', 'Doc_0/Document.xml'], null)).toBe('ofd');
    expect(await zipKindFromEntries(['Doc_0/OFD.xml'], null)).toBe('zip');
  });
});

describe('hostile packages are answered with a message, never a hang', () => {
  const bomb = `<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">${Array.from(
    { length: 9 },
    (_, i) => `<!ENTITY lol${i + 1} "${`&lol${i === 0 ? '' : i};`.repeat(10)}">`,
  ).join('')}]><ofd:Document xmlns:ofd="http://www.ofdspec.org/2016"><ofd:CommonData/>&lol9;</ofd:Document>`;

  it('an entity bomb in the document part is refused before parsing', async () => {
    await expect(open(ofdParts('x', { 'Doc_0/Document.xml': bomb }))).rejects.toThrow(OFD_XML_REFUSED);
  });

  it('an entity bomb in a page refuses that page only', async () => {
    const session = await open(ofdParts('x', { 'Doc_0/Pages/Page_0/Content.xml': bomb }));
    await expect(session.renderPage(0)).rejects.toThrow(OFD_XML_REFUSED);
  });

  it.each([
    ['a document root outside the package', { 'OFD.xml': entryXml('../Document.xml') }, OFD_BAD_PART_NAME],
    ['a page outside the package', { 'Doc_0/Document.xml': documentXml({ pages: ['../../x.xml'] }) }, OFD_BAD_PART_NAME],
    ['no OFD.xml', { 'OFD.xml': null }, OFD_NO_ENTRY],
  ])('%s', async (_, parts, message) => {
    await expect(open(ofdParts('x', parts))).rejects.toThrow(message);
  });

  it('a stored part named with ../ is never reached', async () => {
    const session = await open(ofdParts('x', { '../evil.xml': pageXml(textObject('逃逸')) }));
    expect(session.doc.pkg.has('../evil.xml')).toBe(false);
    expect((await session.renderPage(0)).svg).not.toContain('逃逸');
  });

  it('a Relative loop of draw parameters and a composite unit drawing itself end', async () => {
    const res = resXml(
      '<ofd:DrawParams><ofd:DrawParam ID="40" Relative="41" LineWidth="1"/><ofd:DrawParam ID="41" Relative="40"/></ofd:DrawParams>' +
        '<ofd:CompositeGraphicUnits><ofd:CompositeGraphicUnit ID="60" Width="10" Height="10"><ofd:Content>' +
        '<ofd:CompositeObject ID="61" Boundary="0 0 10 10" ResourceID="60"/>' +
        textObject('组合') +
        '</ofd:Content></ofd:CompositeGraphicUnit></ofd:CompositeGraphicUnits>',
    );
    const session = await open(
      ofdParts('', {
        'Doc_0/PublicRes.xml': res,
        'Doc_0/Pages/Page_0/Content.xml': pageXml(
          '<ofd:PathObject ID="30" Boundary="0 0 10 10" DrawParam="41"><ofd:AbbreviatedData>M 0 0 L 5 5</ofd:AbbreviatedData></ofd:PathObject>' +
            '<ofd:CompositeObject ID="62" Boundary="0 0 10 10" ResourceID="60"/>',
        ),
      }),
    );
    const svg = drawn((await session.renderPage(0)).svg);
    expect(svg.querySelector('path')?.getAttribute('stroke-width')).toBe('1');
    expect(svg.querySelectorAll('text')).toHaveLength(1);
  });

  it('a path of ten million commands is cut at the page budget', async () => {
    const data = 'C '.repeat(10_000_000);
    const session = await open(
      ofdParts('', {
        'Doc_0/Pages/Page_0/Content.xml': pageXml(`<ofd:PathObject ID="30" Boundary="0 0 10 10"><ofd:AbbreviatedData>M 0 0 ${data}</ofd:AbbreviatedData></ofd:PathObject>`),
      }),
    );
    const page = await session.renderPage(0);
    expect(page.truncated).toBe(true);
    expect(page.svg.length).toBeLessThan(5_000_000);
  }, 60_000);

  it('a page list of a million pages shows the first pages and says how many were listed', async () => {
    const pages = `<ofd:Page ID="1" BaseLoc="Pages/Page_0/Content.xml"/>`.repeat(1_000_000);
    const doc = documentXml().replace(/<ofd:Pages>.*<\/ofd:Pages>/, `<ofd:Pages>${pages}</ofd:Pages>`);
    const session = await open(ofdParts('第一页', { 'Doc_0/Document.xml': doc }));
    expect(session.pageCount).toBe(MAX_PAGES);
    expect(session.doc.listedPages).toBe(1_000_000);
    expect(drawn((await session.renderPage(MAX_PAGES - 1)).svg).textContent).toContain('第一页');
  }, 120_000);

  it('a font that fails to load is counted; its text is drawn with the other faces of its family list', async () => {
    const added: unknown[] = [];
    class FailingFace {
      constructor(readonly family: string) {}
      load() {
        return Promise.reject(new Error('OTS parsing error'));
      }
    }
    const original = globalThis.FontFace;
    globalThis.FontFace = FailingFace as unknown as typeof FontFace;
    try {
      const res = resXml('<ofd:Fonts><ofd:Font ID="4" FontName="坏字体"><ofd:FontFile>bad.ttf</ofd:FontFile></ofd:Font></ofd:Fonts>');
      const session = await open(
        ofdParts('', {
          'Doc_0/PublicRes.xml': res,
          'Doc_0/Res/bad.ttf': new Uint8Array([0, 1, 0, 0, 9, 9, 9]),
          'Doc_0/Pages/Page_0/Content.xml': pageXml(textObject('字体', { font: 4 })),
        }),
        { add: (f) => added.push(f), delete: () => {} },
      );
      const svg = drawn((await session.renderPage(0)).svg);
      expect(session.fontFailures).toBe(1);
      expect(added).toHaveLength(0);
      expect(svg.querySelector('text')?.textContent).toBe('字体');
      expect(svg.querySelector('g[font-family]')?.getAttribute('font-family')).toContain("'Velarix Sans SC'");
    } finally {
      globalThis.FontFace = original;
    }
  });
});

describe('embedded font directories', () => {
  /** An sfnt header with these table tags, each record's offset telling it apart. */
  const sfnt = (tags: string[]) => {
    const out = new Uint8Array(12 + tags.length * 16);
    const view = new DataView(out.buffer);
    view.setUint32(0, 0x00010000);
    view.setUint16(4, tags.length);
    tags.forEach((tag, i) => {
      for (let k = 0; k < 4; k++) out[12 + i * 16 + k] = tag.charCodeAt(k);
      view.setUint32(12 + i * 16 + 8, 1000 + i);
    });
    return out;
  };
  const directory = (bytes: Uint8Array) =>
    Array.from({ length: new DataView(bytes.buffer).getUint16(4) }, (_, i) => [
      String.fromCharCode(...bytes.subarray(12 + i * 16, 16 + i * 16)),
      new DataView(bytes.buffer).getUint32(12 + i * 16 + 8),
    ]);

  it('puts tags in order and in their case, keeping each record with its table', () => {
    const fixed = repairSfnt(sfnt(['cmap', 'glyf', 'head', 'os/2']));
    expect(fixed && directory(fixed)).toEqual([
      ['OS/2', 1003],
      ['cmap', 1000],
      ['glyf', 1001],
      ['head', 1002],
    ]);
  });

  it('makes the closing 0xFFFF segment of a format 4 character map point at glyph 0', () => {
    const head = sfnt(['cmap']);
    // cmap: version, one encoding record (3, 1, offset 12); a format 4 subtable of one segment.
    const cmap = new Uint8Array(12 + 24);
    const v = new DataView(cmap.buffer);
    v.setUint16(2, 1);
    v.setUint16(4, 3);
    v.setUint16(6, 1);
    v.setUint32(8, 12);
    v.setUint16(12, 4);
    v.setUint16(18, 2); // segCountX2
    v.setUint16(26, 0xffff); // endCode
    v.setUint16(30, 0xffff); // startCode
    v.setUint16(32, 0); // idDelta: 0xFFFF maps to glyph 65535
    const font = new Uint8Array(head.length + cmap.length);
    font.set(head);
    font.set(cmap, head.length);
    new DataView(font.buffer).setUint32(12 + 8, head.length);
    new DataView(font.buffer).setUint32(12 + 12, cmap.length);
    const fixed = repairSfnt(font);
    expect(fixed && new DataView(fixed.buffer).getUint16(head.length + 32)).toBe(1);
  });

  it('leaves a sound directory and what is no font alone', () => {
    expect(repairSfnt(sfnt(['OS/2', 'cmap', 'head']))).toBeNull();
    expect(repairSfnt(new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13]))).toBeNull();
  });
});
