import type { ReactNode } from 'react';
import { PARSE_LIMITS_MB, assertZipWithinLimits, exceedsLimit, limitMessage, type ViewerProps } from '../../shell/kit';
import { entryReadable, readZipDirectory } from '../common/zipDirectory';
import { cutLegacyWorkbook } from './biffCut';
import { legacySheets, rowsStillNeeded } from './legacyRows';
import type { SheetPreview } from '../common/SpreadsheetTable';
import { WorkbookViewer } from './WorkbookViewer';
import { SHEET_ROW_CAP, SheetLoadError } from './useWorkbook';
import { cutXlsbWorkbook } from './xlsbCut';

export { previewRange } from './legacyRows';

const TOO_LARGE = limitMessage('该表格', PARSE_LIMITS_MB.xls);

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

/** Reads XLS (BIFF), XLSB and ODS workbooks with SheetJS, cell texts formatted by their number formats. */
export async function loadLegacy(file: File, cancelled: () => boolean): Promise<SheetPreview[] | null> {
  // Before a byte is read.
  if (exceedsLimit(file.size, PARSE_LIMITS_MB.xls)) throw new SheetLoadError(TOO_LARGE);
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (cancelled()) return null;
  try {
    // Compound files and other non-ZIP content pass untouched.
    assertZipWithinLimits(bytes, '该表格');
  } catch (err) {
    const message = err instanceof Error ? err.message : '';
    throw new SheetLoadError(message || TOO_LARGE);
  }
  // The reader is its own chunk; without code-page tables registered, old 8-bit strings read one byte per character.
  const XLSX = await import('@e965/xlsx');
  if (cancelled()) return null;
  // Workbooks whose reader stops at a row count are read only as far as the shown rows;
  // a sheet whose used range starts further down asks for one more read that far.
  if (!readsByRowCount(bytes)) {
    const workbook = XLSX.read(bytes, { type: 'array' });
    if (cancelled()) return null;
    return legacySheets(XLSX.utils, workbook, SHEET_ROW_CAP);
  }
  // A compound-file workbook loses the rows past the shown ones before the reader formats them;
  // an XLSB's worksheets are cut after their shown rows, so the reader inflates and walks only those.
  const source = cutLegacyWorkbook(bytes, SHEET_ROW_CAP, XLSX.CFB) ?? (await cutXlsbWorkbook(bytes, SHEET_ROW_CAP));
  if (cancelled()) return null;
  let workbook = XLSX.read(source, { type: 'array', sheetRows: SHEET_ROW_CAP });
  const more = rowsStillNeeded(workbook, SHEET_ROW_CAP, SHEET_ROW_CAP);
  if (more > 0) {
    if (cancelled()) return null;
    workbook = XLSX.read(source, { type: 'array', sheetRows: more });
  }
  if (cancelled()) return null;
  return legacySheets(XLSX.utils, workbook, SHEET_ROW_CAP);
}

export default function XlsViewer({ file, onBroken }: ViewerProps): ReactNode {
  return <WorkbookViewer file={file} onBroken={onBroken} load={loadLegacy} tag="XlsViewer" />;
}

/** Fetches and compiles the reader while the page is idle. */
export const warmUp = (): Promise<unknown> => import('@e965/xlsx');
