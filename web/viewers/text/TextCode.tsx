import { useMemo, type CSSProperties, type ReactNode } from 'react';
import { splitLines, type TextChunk } from './textChunks';
import { TEXT_PREVIEW_CHARS } from './textModel';

// Only a text loaded in full past the first view is cut into runs: the first view stays one
// piece, so everything it shows is laid out (and read by anything that reads the rendered text).
export const RUNS_FROM_CHARS = TEXT_PREVIEW_CHARS;

type ChunkStyle = CSSProperties & { '--lines': number; '--cols': number };

// The size a run is given while the browser skips it: its lines and its longest line.
const sizeOf = (chunk: TextChunk): ChunkStyle => ({ '--lines': chunk.lines, '--cols': chunk.widest });

/** Runs with the line breaks between them, so the element's text is the whole source text. */
function joined(chunks: TextChunk[], run: (chunk: TextChunk, index: number) => ReactNode): ReactNode[] {
  const out: ReactNode[] = [];
  chunks.forEach((chunk, i) => {
    if (i > 0) out.push('\n');
    if (chunk.end > chunk.start) out.push(run(chunk, i));
  });
  return out;
}

/**
 * The code element of the text view: the text, or the highlighter's markup. A long
 * one is split into runs of whole lines (class `text-run`) that the browser lays out
 * only near the view; a shorter one is one text node or one piece of markup, as before.
 */
export function TextCode({ text, markup }: { text: string; markup: string | null }): ReactNode {
  const source = markup ?? text;
  const chunks = useMemo(
    () => (text.length > RUNS_FROM_CHARS ? splitLines(source, markup !== null) : [{ start: 0, end: source.length, lines: 0, widest: 0 }]),
    [text.length, source, markup],
  );
  if (markup === null) {
    if (chunks.length === 1) return <code data-testid="text-code">{text}</code>;
    return (
      <code data-testid="text-code">
        {joined(chunks, (c, i) => (
          <span key={i} className="text-run" style={sizeOf(c)}>
            {text.slice(c.start, c.end)}
          </span>
        ))}
      </code>
    );
  }
  if (chunks.length === 1) return <code className="hljs" data-testid="text-code" dangerouslySetInnerHTML={{ __html: markup }} />;
  return (
    <code className="hljs" data-testid="text-code">
      {joined(chunks, (c, i) => (
        // Each run is whole markup of the highlighter's own, which escapes the text.
        <span key={i} className="text-run" style={sizeOf(c)} dangerouslySetInnerHTML={{ __html: markup.slice(c.start, c.end) }} />
      ))}
    </code>
  );
}
