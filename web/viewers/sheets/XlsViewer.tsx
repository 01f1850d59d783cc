import type { ReactNode } from 'react';
import { PARSE_LIMITS_MB, exceedsLimit, type ViewerProps } from '../../shell/kit';
import { parseWorkbook } from './parseWorkbook';
import type { SheetPreview } from '../common/SpreadsheetTable';
import { WorkbookViewer } from './WorkbookViewer';
import { SHEET_TOO_LARGE, SheetLoadError } from './workbookLimits';

export { previewRange } from './legacyRows';

/** Reads XLS (BIFF), XLSB and ODS workbooks, cell texts formatted by their number formats. */
export async function loadLegacy(file: File, signal: AbortSignal): Promise<SheetPreview[]> {
  // Before a byte is read.
  if (exceedsLimit(file.size, PARSE_LIMITS_MB.xls)) throw new SheetLoadError(SHEET_TOO_LARGE);
  return parseWorkbook('legacy', file.arrayBuffer().then((b) => new Uint8Array(b)), signal);
}

export default function XlsViewer({ file, onBroken }: ViewerProps): ReactNode {
  return <WorkbookViewer file={file} onBroken={onBroken} load={loadLegacy} tag="XlsViewer" />;
}
