// Where pdf.js finds the data it needs for fonts a PDF names but does not
// embed: packed character maps (CJK encodings) and the standard fonts. Both are
// our own assets, fetched by the library only when a document needs one, so a
// Latin PDF with embedded fonts loads none of them. Shared by the PDF viewer
// and the Illustrator path of the image viewer (same engine).

/** Folder of the built document holding the pdf.js data; written by the build. */
export const PDFJS_ASSET_DIR = 'pdfjs';

export interface PdfFontResources {
  cMapUrl: string;
  cMapPacked: true;
  standardFontDataUrl: string;
}

/** The `getDocument` options that point pdf.js at our character maps and standard fonts. */
export function pdfFontResources(base: string = document.baseURI): PdfFontResources {
  return {
    // pdf.js appends file names: both locations must end with a slash.
    cMapUrl: new URL(`${PDFJS_ASSET_DIR}/cmaps/`, base).href,
    cMapPacked: true,
    standardFontDataUrl: new URL(`${PDFJS_ASSET_DIR}/standard_fonts/`, base).href,
  };
}
