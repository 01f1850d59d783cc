import { useEffect, useRef, useState } from 'react';
import type { SheetPreview } from './SpreadsheetTable';

export const SHEET_ROW_CAP = 200;
export const SHEET_PARSE_FAILED = '无法解析此表格文件（可能已损坏或加密）。';

/** A failure whose own text is shown; anything else thrown shows the generic parse failure. */
export class SheetLoadError extends Error {}

export type WorkbookLoader = (file: File, cancelled: () => boolean) => Promise<SheetPreview[] | null>;

export interface WorkbookState {
  sheets: SheetPreview[];
  active: number;
  setActive: (index: number) => void;
  error: string | null;
}

/**
 * One load per file: the state machine shared by both spreadsheet viewers.
 * A load superseded by a new file or by unmounting drops its result silently.
 */
export function useWorkbook(file: File, onBroken: (() => void) | undefined, load: WorkbookLoader, tag: string): WorkbookState {
  const [sheets, setSheets] = useState<SheetPreview[]>([]);
  const [active, setActive] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const brokenRef = useRef(onBroken);
  brokenRef.current = onBroken;
  const loadRef = useRef(load);
  loadRef.current = load;

  useEffect(() => {
    let cancelled = false;
    setSheets([]);
    setActive(0);
    setError(null);
    loadRef
      .current(file, () => cancelled)
      .then((result) => {
        if (cancelled || result === null) return;
        setSheets(result);
      })
      .catch((err: unknown) => {
        if (cancelled) return;
        console.warn(`[${tag}] 表格解析失败`, err);
        setError(err instanceof SheetLoadError && err.message ? err.message : SHEET_PARSE_FAILED);
        brokenRef.current?.();
      });
    return () => {
      cancelled = true;
    };
  }, [file, tag]);

  return { sheets, active, setActive, error };
}
