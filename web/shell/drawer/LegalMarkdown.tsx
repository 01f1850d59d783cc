import type { ReactNode } from 'react';

// A small Markdown subset for the legal texts: headings, paragraphs, lists,
// quotes, rules, fenced blocks and tables; inline only bold and code. Link
// targets are dropped, and nothing is ever read as markup.

type Block =
  | { type: 'pre'; text: string }
  | { type: 'table'; head: string[]; rows: string[][] }
  | { type: 'heading'; level: number; text: string }
  | { type: 'hr' }
  | { type: 'quote'; lines: string[] }
  | { type: 'ul' | 'ol'; items: string[] }
  | { type: 'p'; text: string };

const FENCE = /^\s*```/;
const HEADING = /^(#{1,6})\s+(.*)$/;
const RULE = /^\s*(?:-{3,}|\*{3,}|_{3,})\s*$/;
const QUOTE = /^\s*>\s?(.*)$/;
const UL = /^\s*[-*+]\s+(.*)$/;
const OL = /^\s*\d+\.\s+(.*)$/;
const SEPARATOR_CELL = /^\s*:?-+:?\s*$/;

function stripPipes(line: string): string {
  let s = line.trim();
  if (s.startsWith('|')) s = s.slice(1);
  if (s.endsWith('|')) s = s.slice(0, -1);
  return s;
}

function cells(line: string): string[] {
  return stripPipes(line)
    .split('|')
    .map((c) => c.trim());
}

function isSeparator(line: string | undefined): boolean {
  if (line === undefined || !line.includes('-')) return false;
  return stripPipes(line)
    .split('|')
    .every((c) => SEPARATOR_CELL.test(c));
}

function isBlank(line: string): boolean {
  return line.trim() === '';
}

function startsTable(lines: string[], i: number): boolean {
  return lines[i].includes('|') && isSeparator(lines[i + 1]);
}

function startsBlock(lines: string[], i: number): boolean {
  const line = lines[i];
  return (
    FENCE.test(line) ||
    startsTable(lines, i) ||
    HEADING.test(line) ||
    RULE.test(line) ||
    QUOTE.test(line) ||
    UL.test(line) ||
    OL.test(line)
  );
}

export function parseLegalMarkdown(source: string): Block[] {
  const lines = source.replace(/\r\n/g, '\n').split('\n');
  const blocks: Block[] = [];
  let i = 0;
  const collect = (pattern: RegExp): string[] => {
    const out: string[] = [];
    while (i < lines.length) {
      const m = pattern.exec(lines[i]);
      if (!m) break;
      out.push(m[1]);
      i++;
    }
    return out;
  };
  while (i < lines.length) {
    const line = lines[i];
    if (isBlank(line)) {
      i++;
    } else if (FENCE.test(line)) {
      const body: string[] = [];
      i++;
      while (i < lines.length && !FENCE.test(lines[i])) body.push(lines[i++]);
      i++; // the closing fence, if any
      blocks.push({ type: 'pre', text: body.join('\n') });
    } else if (startsTable(lines, i)) {
      const head = cells(line);
      i += 2;
      const rows: string[][] = [];
      while (i < lines.length && lines[i].includes('|') && !isBlank(lines[i])) rows.push(cells(lines[i++]));
      blocks.push({ type: 'table', head, rows });
    } else if (HEADING.test(line)) {
      const m = HEADING.exec(line)!;
      blocks.push({ type: 'heading', level: m[1].length, text: m[2] });
      i++;
    } else if (RULE.test(line)) {
      blocks.push({ type: 'hr' });
      i++;
    } else if (QUOTE.test(line)) {
      blocks.push({ type: 'quote', lines: collect(QUOTE).filter((l) => !isBlank(l)) });
    } else if (UL.test(line)) {
      blocks.push({ type: 'ul', items: collect(UL) });
    } else if (OL.test(line)) {
      blocks.push({ type: 'ol', items: collect(OL) });
    } else {
      const parts: string[] = [];
      while (i < lines.length && !isBlank(lines[i]) && (parts.length === 0 || !startsBlock(lines, i))) {
        parts.push(lines[i++].trim());
      }
      blocks.push({ type: 'p', text: parts.join(' ') });
    }
  }
  return blocks;
}

const LINK = /\[([^\]]*)\]\([^)]*\)/g;
const INLINE = /\*\*([^*]+)\*\*|`([^`]+)`/g;

/** Links keep only their text; then bold and code; the rest is plain text. */
export function inline(text: string): ReactNode[] {
  const plain = text.replace(LINK, '$1');
  const out: ReactNode[] = [];
  let at = 0;
  for (const m of plain.matchAll(INLINE)) {
    if (m.index > at) out.push(plain.slice(at, m.index));
    out.push(m[1] !== undefined ? <strong key={m.index}>{m[1]}</strong> : <code key={m.index}>{m[2]}</code>);
    at = m.index + m[0].length;
  }
  if (at < plain.length) out.push(plain.slice(at));
  return out;
}

export function LegalMarkdown({ source }: { source: string }): ReactNode {
  return (
    <div className="legal-md">
      {parseLegalMarkdown(source).map((block, n) => {
        switch (block.type) {
          case 'pre':
            return (
              <pre key={n} className="legal-pre">
                {block.text}
              </pre>
            );
          case 'table':
            return (
              <table key={n} className="legal-table">
                <thead>
                  <tr>
                    {block.head.map((c, k) => (
                      <th key={k}>{inline(c)}</th>
                    ))}
                  </tr>
                </thead>
                <tbody>
                  {block.rows.map((row, r) => (
                    <tr key={r}>
                      {row.map((c, k) => (
                        <td key={k}>{inline(c)}</td>
                      ))}
                    </tr>
                  ))}
                </tbody>
              </table>
            );
          case 'heading':
            return block.level <= 2 ? (
              <h3 key={n} className="legal-h">
                {inline(block.text)}
              </h3>
            ) : (
              <h4 key={n} className="legal-h">
                {inline(block.text)}
              </h4>
            );
          case 'hr':
            return <hr key={n} className="legal-hr" />;
          case 'quote':
            return (
              <blockquote key={n} className="legal-quote">
                {block.lines.map((l, k) => (
                  <p key={k}>{inline(l)}</p>
                ))}
              </blockquote>
            );
          case 'ul':
          case 'ol': {
            const items = block.items.map((item, k) => <li key={k}>{inline(item)}</li>);
            return block.type === 'ul' ? (
              <ul key={n} className="legal-ul">
                {items}
              </ul>
            ) : (
              <ol key={n} className="legal-ol">
                {items}
              </ol>
            );
          }
          case 'p':
            return (
              <p key={n} className="legal-p">
                {inline(block.text)}
              </p>
            );
        }
      })}
    </div>
  );
}
