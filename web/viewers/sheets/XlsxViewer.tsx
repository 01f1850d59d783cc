import type { ReactNode } from 'react';
import { assertZipWithinLimits, type ViewerProps } from '../../shell/kit';
import type { SheetPreview } from './SpreadsheetTable';
import { WorkbookViewer } from './WorkbookViewer';
import { SHEET_ROW_CAP } from './useWorkbook';
import { workbookSheets } from './xlsxRows';

/** Reads an XLSX workbook with exceljs; every failure, the pre-scan's included, shows the generic text. */
export async function loadXlsx(file: File, cancelled: () => boolean): Promise<SheetPreview[] | null> {
  const buffer = await file.arrayBuffer();
  if (cancelled()) return null;
  assertZipWithinLimits(new Uint8Array(buffer), '该表格');
  // The reader is its own chunk, fetched the first time a workbook is opened.
  const { default: ExcelJS } = await import('exceljs');
  if (cancelled()) return null;
  const workbook = new ExcelJS.Workbook();
  // The reader takes any byte container JSZip accepts; its typing names only Buffer.
  await workbook.xlsx.load(buffer as unknown as Parameters<typeof workbook.xlsx.load>[0]);
  if (cancelled()) return null;
  return workbookSheets(workbook, SHEET_ROW_CAP);
}

export default function XlsxViewer({ file, onBroken }: ViewerProps): ReactNode {
  return <WorkbookViewer file={file} onBroken={onBroken} load={loadXlsx} tag="XlsxViewer" />;
}

/** Fetches and compiles the reader while the page is idle. */
export const warmUp = (): Promise<unknown> => import('exceljs');
