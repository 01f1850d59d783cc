/**
 * What one sheet may hand to the table: its rows are laid out at once, and
 * past these sizes the page stops answering for seconds (200 rows of 1,000
 * columns take chromium about 3.5 s; 600 cells of a 32,767-character text, 2 s).
 * A sheet over them keeps its leftmost columns and the start of its longest
 * texts; what is left out is marked with an ellipsis.
 */
export const SHEET_CELL_BUDGET = 50_000;
export const SHEET_TEXT_BUDGET = 2_000_000;
/** The most a cell can hold in the format's own tools. */
export const MAX_CELL_CHARS = 32_767;

export const OMITTED = '…';

/** The largest width w such that the sum of min(size, w) stays within budget (sizes all above 0). */
function widestWithin(sizes: readonly number[], budget: number): number {
  let lo = 0;
  let hi = 0;
  for (const s of sizes) hi = Math.max(hi, s);
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    let sum = 0;
    for (const s of sizes) sum += Math.min(s, mid);
    if (sum <= budget) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

/** `text` cut to `max` characters plus the mark, never splitting a surrogate pair. */
function cutText(text: string, max: number): string {
  if (text.length <= max) return text;
  let end = max;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end--;
  return text.slice(0, end) + OMITTED;
}

/** The rows as they may be shown: within the cell and text budgets above. */
export function boundSheetRows(rows: string[][]): string[][] {
  let out = rows;
  let cells = 0;
  for (const row of rows) cells += row.length;
  if (cells > SHEET_CELL_BUDGET) {
    // One cell of each cut row goes to the mark.
    const width = Math.max(1, widestWithin(rows.map((r) => r.length), SHEET_CELL_BUDGET - rows.length));
    out = rows.map((row) => (row.length > width ? [...row.slice(0, width), OMITTED] : row));
  }
  let chars = 0;
  let long = false;
  for (const row of out) {
    for (const text of row) {
      chars += text.length;
      if (text.length > MAX_CELL_CHARS) long = true;
    }
  }
  if (chars <= SHEET_TEXT_BUDGET && !long) return out;
  const sizes: number[] = [];
  for (const row of out) for (const text of row) if (text.length > 0) sizes.push(Math.min(text.length, MAX_CELL_CHARS));
  // The mark of each cut text counts too.
  const max = Math.min(MAX_CELL_CHARS, Math.max(1, widestWithin(sizes, SHEET_TEXT_BUDGET - sizes.length)));
  return out.map((row) => row.map((text) => cutText(text, max)));
}
