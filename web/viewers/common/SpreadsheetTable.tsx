import { useMemo, type ReactNode } from 'react';
import { DocZoomStage, ViewerNotice } from '../../shell/kit';
import './sheetTable.css';

/** One sheet as plain cell texts; row k of the list is not sheet row k (empty rows are left out). */
export interface SheetPreview {
  name: string;
  rows: string[][];
}

export interface SpreadsheetTableProps {
  sheets: SheetPreview[];
  active: number;
  onActive: (index: number) => void;
  maxRows: number;
  /** The opened file: a new one resets the zoom, a tab switch does not. */
  contentKey: unknown;
  zoom: number;
  setZoom: (zoom: number) => void;
  /** Defaults to SHEET_CELL_BUDGET. */
  cellBudget?: number;
}

/**
 * Most cells one sheet puts on the page. Rows are capped by the viewers but
 * columns are not: 200 rows reaching column XFD would be 3.2 million cells,
 * which the page cannot lay out in any useful time.
 */
export const SHEET_CELL_BUDGET = 100_000;

/** The number of leading columns to show, or null when the whole sheet fits the budget. */
export function columnCap(rows: readonly (readonly string[])[], budget = SHEET_CELL_BUDGET): number | null {
  let total = 0;
  for (const row of rows) total += row.length;
  return total <= budget ? null : Math.max(1, Math.floor(budget / rows.length));
}

export function SpreadsheetTable({
  sheets,
  active,
  onActive,
  maxRows,
  contentKey,
  zoom,
  setZoom,
  cellBudget = SHEET_CELL_BUDGET,
}: SpreadsheetTableProps): ReactNode {
  const sheet = sheets[active] as SheetPreview | undefined;
  const cap = useMemo(() => (sheet ? columnCap(sheet.rows, cellBudget) : null), [sheet, cellBudget]);
  return (
    <div className="xlsx-viewer" data-testid="sheet-view">
      {sheets.length > 1 && (
        <div className="data-tabs" role="tablist" aria-label="工作表">
          {sheets.map((s, k) => (
            <button
              key={k}
              type="button"
              role="tab"
              aria-selected={k === active}
              className={k === active ? 'active' : undefined}
              onClick={() => onActive(k)}
            >
              {s.name}
            </button>
          ))}
        </div>
      )}
      <p className="viewer-meta">
        {sheets.length > 0 ? `工作表 ${sheets.length} 个 · 每表预览前 ${maxRows} 行 · 只读` : '工作表：…'}
      </p>
      {cap !== null && (
        <ViewerNotice tone="info" testId="sheet-columns-cut">{`表格过宽，仅显示前 ${cap} 列。`}</ViewerNotice>
      )}
      {sheet ? (
        <DocZoomStage scale={zoom} setScale={setZoom} contentKey={contentKey}>
          <div className="data-table-scroll">
            <table className="xlsx-table">
              <tbody>
                {sheet.rows.map((row, r) => (
                  <tr key={r}>
                    {(cap === null ? row : row.slice(0, cap)).map((text, c) => (
                      <td key={c}>{text}</td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </DocZoomStage>
      ) : (
        <p className="viewer-loading">
          <span className="viewer-loading-ring" aria-hidden="true" />
          正在加载表格…
        </p>
      )}
    </div>
  );
}
