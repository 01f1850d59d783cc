// Small OFD packages written in tests: the parts a document needs, with any of
// them replaced, so each case says only what it changes.
import JSZip from 'jszip';

const NS = 'xmlns:ofd="http://www.ofdspec.org/2016"';

export const entryXml = (docRoot = 'Doc_0/Document.xml', extra = '') =>
  `<?xml version="1.0" encoding="UTF-8"?><ofd:OFD ${NS} DocType="OFD" Version="1.1"><ofd:DocBody><ofd:DocInfo><ofd:DocID>1</ofd:DocID></ofd:DocInfo><ofd:DocRoot>${docRoot}</ofd:DocRoot>${extra}</ofd:DocBody></ofd:OFD>`;

export const documentXml = ({ pages = ['Pages/Page_0/Content.xml'], common = '', extra = '' } = {}) =>
  `<?xml version="1.0" encoding="UTF-8"?><ofd:Document ${NS}><ofd:CommonData><ofd:MaxUnitID>99</ofd:MaxUnitID><ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox></ofd:PageArea><ofd:PublicRes>PublicRes.xml</ofd:PublicRes>${common}</ofd:CommonData><ofd:Pages>${pages
    .map((p, i) => `<ofd:Page ID="${i + 1}" BaseLoc="${p}"/>`)
    .join('')}</ofd:Pages>${extra}</ofd:Document>`;

export const resXml = (body = '') =>
  `<?xml version="1.0" encoding="UTF-8"?><ofd:Res ${NS} BaseLoc="Res"><ofd:Fonts><ofd:Font ID="3" FontName="宋体" FamilyName="宋体"/></ofd:Fonts>${body}</ofd:Res>`;

export const pageXml = (objects, head = '') =>
  `<?xml version="1.0" encoding="UTF-8"?><ofd:Page ${NS}>${head}<ofd:Content><ofd:Layer ID="10">${objects}</ofd:Layer></ofd:Content></ofd:Page>`;

export const textObject = (text, { id = 20, x = 10, y = 10, font = 3, deltaX = null } = {}) =>
  `<ofd:TextObject ID="${id}" Boundary="${x} ${y} 100 10" Font="${font}" Size="5"><ofd:TextCode X="0" Y="5"${
    deltaX === null ? '' : ` DeltaX="${deltaX}"`
  }>${text}</ofd:TextCode></ofd:TextObject>`;

/** The parts of a one-page document saying `text`; `parts` adds or replaces parts by path. */
export function ofdParts(text = '你好 OFD', parts = {}) {
  return {
    'OFD.xml': entryXml(),
    'Doc_0/Document.xml': documentXml(),
    'Doc_0/PublicRes.xml': resXml(),
    'Doc_0/Pages/Page_0/Content.xml': pageXml(textObject(text)),
    ...parts,
  };
}

/** The package as bytes (a Uint8Array); parts whose value is null are left out. */
export async function ofdPackage(parts) {
  const zip = new JSZip();
  for (const [name, value] of Object.entries(parts)) if (value !== null) zip.file(name, value);
  return zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' });
}
