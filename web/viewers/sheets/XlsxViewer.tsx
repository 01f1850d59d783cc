import type { ReactNode } from 'react';
import type { ViewerProps } from '../../shell/kit';
import { parseWorkbook } from './parseWorkbook';
import type { SheetPreview } from '../common/SpreadsheetTable';
import { WorkbookViewer } from './WorkbookViewer';

/** Reads an XLSX workbook, values as stored; every failure, the pre-scan's included, shows the generic text. */
export async function loadXlsx(file: File, signal: AbortSignal): Promise<SheetPreview[]> {
  return parseWorkbook('xlsx', file.arrayBuffer().then((b) => new Uint8Array(b)), signal);
}

export default function XlsxViewer({ file, onBroken }: ViewerProps): ReactNode {
  return <WorkbookViewer file={file} onBroken={onBroken} load={loadXlsx} tag="XlsxViewer" />;
}
