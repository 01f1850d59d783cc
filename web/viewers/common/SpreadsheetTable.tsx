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
  /** Column names shown as the table's header row (delimited text whose first record names its columns). */
  header?: readonly string[] | null;
  /** A header row of column letters (A, B, … AA) and a first column of row numbers. */
  gridLabels?: boolean;
}

/** The spreadsheet name of a zero-based column: A … Z, AA … */
export function columnLetters(index: number): string {
  let n = index + 1;
  let out = '';
  while (n > 0) {
    const r = (n - 1) % 26;
    out = String.fromCharCode(65 + r) + out;
    n = Math.floor((n - 1) / 26);
  }
  return out;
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
  header = null,
  gridLabels = false,
}: SpreadsheetTableProps): ReactNode {
  const sheet = sheets[active] as SheetPreview | undefined;
  const cap = useMemo(() => (sheet ? columnCap(sheet.rows, cellBudget) : null), [sheet, cellBudget]);
  const width = useMemo(() => {
    if (!gridLabels || !sheet) return 0;
    let w = header?.length ?? 0;
    for (const row of sheet.rows) w = Math.max(w, row.length);
    return cap === null ? w : Math.min(w, cap);
  }, [gridLabels, sheet, header, cap]);
  const cut = (row: readonly string[]) => (cap === null ? row : row.slice(0, cap));
  // With a header row, the first data row is the file's second record.
  const firstRow = header ? 2 : 1;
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
            <table className={gridLabels ? 'xlsx-table xlsx-table-grid' : 'xlsx-table'}>
              {(gridLabels || header) && (
                <thead>
                  {gridLabels && (
                    <tr className="sheet-letters">
                      <th className="sheet-corner" aria-hidden="true" />
                      {Array.from({ length: width }, (_, c) => (
                        <th key={c} scope="col">
                          {columnLetters(c)}
                        </th>
                      ))}
                    </tr>
                  )}
                  {header && (
                    <tr className="sheet-header" data-testid="sheet-header">
                      {gridLabels && <th className="sheet-row-number">1</th>}
                      {cut(header).map((text, c) => (
                        <th key={c} scope="col">
                          {text}
                        </th>
                      ))}
                    </tr>
                  )}
                </thead>
              )}
              <tbody>
                {sheet.rows.map((row, r) => (
                  <tr key={r}>
                    {gridLabels && <th className="sheet-row-number">{r + firstRow}</th>}
                    {cut(row).map((text, c) => (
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
