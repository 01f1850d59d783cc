import type { ReactNode } from 'react';
import { assertZipWithinLimits, type ViewerProps } from '../../shell/kit';
import type { SheetPreview } from '../common/SpreadsheetTable';
import { cutWorkbook } from './sheetCut';
import { WorkbookViewer } from './WorkbookViewer';
import { SHEET_ROW_CAP } from './useWorkbook';
import { workbookSheets } from './xlsxRows';

/** Reads an XLSX workbook with exceljs; every failure, the pre-scan's included, shows the generic text. */
export async function loadXlsx(file: File, cancelled: () => boolean): Promise<SheetPreview[] | null> {
  // The reader is its own chunk, fetched the first time a workbook is opened, while the file is read and cut.
  const reader = import('exceljs');
  // A failure before the reader is needed must not leave its promise unobserved.
  reader.catch(() => undefined);
  const bytes = new Uint8Array(await file.arrayBuffer());
  if (cancelled()) return null;
  assertZipWithinLimits(bytes, '该表格');
  // Rows past the cap never reach the reader: it would build every one of them.
  const workbookBytes = await cutWorkbook(bytes, SHEET_ROW_CAP);
  if (cancelled()) return null;
  const { default: ExcelJS } = await reader;
  if (cancelled()) return null;
  const workbook = new ExcelJS.Workbook();
  // The reader takes any byte container JSZip accepts; its typing names only Buffer.
  await workbook.xlsx.load(workbookBytes as unknown as Parameters<typeof workbook.xlsx.load>[0]);
  if (cancelled()) return null;
  return workbookSheets(workbook, SHEET_ROW_CAP);
}

export default function XlsxViewer({ file, onBroken }: ViewerProps): ReactNode {
  return <WorkbookViewer file={file} onBroken={onBroken} load={loadXlsx} tag="XlsxViewer" />;
}

/** Fetches and compiles the reader while the page is idle. */
export const warmUp = (): Promise<unknown> => import('exceljs');
