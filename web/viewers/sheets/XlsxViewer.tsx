import { useState, type ReactNode } from 'react';
import { assertZipWithinLimits, type ViewerProps } from '../../shell/kit';
import { SpreadsheetTable, type SheetPreview } from './SpreadsheetTable';
import { SHEET_ROW_CAP, useWorkbook } from './useWorkbook';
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
  const [zoom, setZoom] = useState(1);
  const { sheets, active, setActive, error } = useWorkbook(file, onBroken, loadXlsx, 'XlsxViewer');
  if (error) {
    return (
      <div className="viewer-error" role="alert">
        {error}
      </div>
    );
  }
  return (
    <SpreadsheetTable
      sheets={sheets}
      active={active}
      onActive={setActive}
      maxRows={SHEET_ROW_CAP}
      contentKey={file}
      zoom={zoom}
      setZoom={setZoom}
    />
  );
}
