// Long texts are shown as runs of whole lines, each its own box, so that the
// browser lays out and paints only the runs near the view. The line break that
// ends a run stays between the boxes, so the code element's text is the text.

/** A run closes at the first line break after this many characters… */
export const CHUNK_CHARS = 16 * 1024;
/** …or after this many lines, whichever comes first. */
export const CHUNK_LINES = 256;

export interface TextChunk {
  /** Offsets into the source; the break at `end` (if any) belongs to neither run. */
  start: number;
  end: number;
  lines: number;
  /** Characters of the longest line (tags not counted in markup). */
  widest: number;
}

/**
 * Cuts `source` at line breaks into runs of about `maxChars` characters or
 * `maxLines` lines. In highlighter markup (`markup`), a cut is made only where
 * no element is open, so every run is well-formed markup of its own. Returns
 * one run covering everything when the source is short or cannot be cut.
 */
export function splitLines(source: string, markup = false, maxChars = CHUNK_CHARS, maxLines = CHUNK_LINES): TextChunk[] {
  const chunks: TextChunk[] = [];
  let start = 0;
  let lines = 1;
  let widest = 0;
  let lineChars = 0;
  let depth = 0;
  const close = (end: number) => {
    chunks.push({ start, end, lines, widest: Math.max(widest, lineChars) });
    start = end + 1;
    lines = 1;
    widest = 0;
    lineChars = 0;
  };
  if (!markup) {
    // Plain text: jump from break to break.
    let at = source.indexOf('\n');
    let lineStart = 0;
    while (at !== -1) {
      lineChars = at - lineStart;
      if (at - start >= maxChars || lines >= maxLines) {
        close(at);
      } else {
        widest = Math.max(widest, lineChars);
        lines++;
      }
      lineStart = at + 1;
      at = source.indexOf('\n', lineStart);
    }
    lineChars = source.length - lineStart;
    close(source.length);
    return chunks;
  }
  // Markup: only `<span …>`, `</span>` and escaped text, as the highlighter writes it.
  for (let i = 0; i < source.length; i++) {
    const c = source.charCodeAt(i);
    if (c === 0x3c /* < */) {
      const end = source.indexOf('>', i);
      if (end === -1) break;
      if (source.charCodeAt(i + 1) === 0x2f /* / */) depth--;
      else if (source.charCodeAt(end - 1) !== 0x2f) depth++;
      i = end;
    } else if (c === 0x0a /* \n */) {
      if (depth === 0 && (i - start >= maxChars || lines >= maxLines)) {
        close(i);
      } else {
        widest = Math.max(widest, lineChars);
        lineChars = 0;
        lines++;
      }
    } else {
      lineChars++;
    }
  }
  close(source.length);
  if (depth === 0) return chunks;
  // Not markup of the expected shape: shown whole rather than cut blindly.
  return [{ start: 0, end: source.length, lines: chunks.reduce((n, c) => n + c.lines, 0), widest: Math.max(...chunks.map((c) => c.widest)) }];
}
