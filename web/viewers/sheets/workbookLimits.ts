import { PARSE_LIMITS_MB, limitMessage } from '../../shell/limits';
import { ViewerError } from '../common/viewerError';

export const SHEET_ROW_CAP = 200;
export const SHEET_PARSE_FAILED = '无法解析此表格文件（可能已损坏或加密）。';
export const SHEET_TOO_LARGE = limitMessage('该表格', PARSE_LIMITS_MB.xls);
/**
 * How long one workbook may take to read; a reader still busy then is ended
 * and the load fails. Reading the largest workbooks the limits let through
 * takes a few seconds.
 */
export const SHEET_READ_DEADLINE_MS = 30_000;

/** A failure whose own text is shown; anything else thrown shows the generic parse failure. */
export class SheetLoadError extends ViewerError {}
