import { useState } from 'react';
import { useViewerLoad } from '../common/useViewerLoad';
import type { SheetPreview } from '../common/SpreadsheetTable';
import { SHEET_PARSE_FAILED } from './workbookLimits';

export { SHEET_PARSE_FAILED, SHEET_ROW_CAP, SheetLoadError } from './workbookLimits';

/** Reads one file's sheets; `signal` is aborted once the load is superseded. */
export type WorkbookLoader = (file: File, signal: AbortSignal) => Promise<SheetPreview[]>;

export interface WorkbookState {
  sheets: SheetPreview[];
  active: number;
  setActive: (index: number) => void;
  error: string | null;
}

/**
 * One load per file: the state shared by both spreadsheet viewers. A load
 * superseded by a new file or by unmounting drops its result silently.
 */
export function useWorkbook(file: File, onBroken: (() => void) | undefined, load: WorkbookLoader, tag: string): WorkbookState {
  const [selected, setSelected] = useState<{ file: File; index: number }>({ file, index: 0 });
  const state = useViewerLoad(
    file,
    async (f, ctx) => {
      const sheets = await load(f, ctx.signal);
      ctx.check();
      return sheets;
    },
    { failure: SHEET_PARSE_FAILED, onBroken, tag: `[${tag}] 表格解析失败` },
  );
  return {
    sheets: state.status === 'ready' ? state.value : [],
    // A new file starts on its first sheet.
    active: selected.file === file ? selected.index : 0,
    setActive: (index) => setSelected({ file, index }),
    error: state.status === 'failed' ? state.message : null,
  };
}
