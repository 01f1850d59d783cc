// The whole read of one workbook, from its bytes to the rows shown. It runs in
// the workbook worker (and in-thread where there are no workers, as in unit tests).
import * as XLSX from '@e965/xlsx';
import { assertZipWithinLimits } from '../../shell/limits';
import { entryReadable, readZipDirectory } from '../common/zipDirectory';
import { cutLegacyWorkbook } from './biffCut';
import { legacySheets, rowsStillNeeded } from './legacyRows';
import { cutWorkbook } from './sheetCut';
import type { SheetPreview } from '../common/SpreadsheetTable';
import { SHEET_ROW_CAP, SHEET_TOO_LARGE, SheetLoadError } from './workbookLimits';
import { cutXlsbWorkbook } from './xlsbCut';
import { XLSX_READ_OPTIONS, workbookSheets } from './xlsxRows';

/** "xlsx": the OOXML workbook, values as stored; "legacy": XLS, XLSB and ODS, texts formatted. */
export type WorkbookFormat = 'xlsx' | 'legacy';

export interface WorkbookRequest {
  format: WorkbookFormat;
  bytes: Uint8Array;
}

const COMPOUND_FILE = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];

/**
 * BIFF and XLSB workbooks, whose reader limited by row count still yields each
 * sheet's whole used range; an OpenDocument sheet's columns would be counted
 * over the rows read only, so it is read whole.
 */
function readsByRowCount(bytes: Uint8Array): boolean {
  if (COMPOUND_FILE.every((b, i) => bytes[i] === b)) return true;
  const entries = readZipDirectory(bytes);
  return entries !== null && entries.some((e) => e.path === 'xl/workbook.bin' && entryReadable(e));
}

const startsWithZip = (bytes: Uint8Array): boolean => bytes[0] === 0x50 && bytes[1] === 0x4b;

/** The bytes as text when they are UTF-8 without a NUL (binary formats all hold one early); else null. */
function utf8Text(bytes: Uint8Array): string | null {
  if (bytes.subarray(0, 512).includes(0)) return null;
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

/** An OOXML workbook: every failure, the pre-scan's included, shows the generic text. */
async function readXlsx(bytes: Uint8Array): Promise<SheetPreview[]> {
  assertZipWithinLimits(bytes, '该表格');
  // Rows past the cap never reach the reader.
  const source = await cutWorkbook(bytes, SHEET_ROW_CAP);
  // A sheet the cut left whole is read no further than the cap either.
  const workbook = XLSX.read(source, { ...XLSX_READ_OPTIONS, sheetRows: SHEET_ROW_CAP });
  const sheets = workbookSheets(workbook, SHEET_ROW_CAP, XLSX);
  // A workbook always holds a worksheet: one without is not one the reader understood.
  if (sheets.length === 0) throw new Error('no worksheet');
  return sheets;
}

/** XLS (BIFF), XLSB and ODS, cell texts formatted by their number formats. */
async function readLegacy(bytes: Uint8Array): Promise<SheetPreview[]> {
  try {
    // Compound files and other non-ZIP content pass untouched.
    assertZipWithinLimits(bytes, '该表格');
  } catch (err) {
    const message = err instanceof Error ? err.message : '';
    throw new SheetLoadError(message || SHEET_TOO_LARGE);
  }
  // Without code-page tables registered, old 8-bit strings read one byte per character.
  if (!readsByRowCount(bytes)) {
    // Text saved under a workbook's name (tab-separated values, an HTML table) is most often UTF-8,
    // which the reader would take byte by byte.
    const text = !startsWithZip(bytes) ? utf8Text(bytes) : null;
    const workbook = text !== null ? XLSX.read(text, { type: 'string' }) : XLSX.read(bytes, { type: 'array' });
    return legacySheets(XLSX.utils, workbook, SHEET_ROW_CAP);
  }
  // A compound-file workbook loses the rows past the shown ones before the reader formats them;
  // an XLSB's worksheets are cut after their shown rows, so the reader inflates and walks only those.
  // A sheet whose used range starts further down asks for one more read that far.
  const source = cutLegacyWorkbook(bytes, SHEET_ROW_CAP, XLSX.CFB) ?? (await cutXlsbWorkbook(bytes, SHEET_ROW_CAP));
  let workbook = XLSX.read(source, { type: 'array', sheetRows: SHEET_ROW_CAP });
  const more = rowsStillNeeded(workbook, SHEET_ROW_CAP, SHEET_ROW_CAP);
  if (more > 0) workbook = XLSX.read(source, { type: 'array', sheetRows: more });
  return legacySheets(XLSX.utils, workbook, SHEET_ROW_CAP);
}

export function readWorkbook({ format, bytes }: WorkbookRequest): Promise<SheetPreview[]> {
  return format === 'xlsx' ? readXlsx(bytes) : readLegacy(bytes);
}
