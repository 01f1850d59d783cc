import { useState, type ReactNode } from 'react';
import { ViewerFailure, type ViewerProps } from '../../shell/kit';
import { SpreadsheetTable } from '../common/SpreadsheetTable';
import { SHEET_ROW_CAP, useWorkbook, type WorkbookLoader } from './useWorkbook';

interface WorkbookViewerProps extends ViewerProps {
  load: WorkbookLoader;
  /** Names the viewer in console diagnostics. */
  tag: string;
}

/** What both workbook viewers show: the failure text, or the sheet table. */
export function WorkbookViewer({ file, onBroken, load, tag }: WorkbookViewerProps): ReactNode {
  const [zoom, setZoom] = useState(1);
  const { sheets, active, setActive, error } = useWorkbook(file, onBroken, load, tag);
  if (error) {
    return <ViewerFailure message={error} />;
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
