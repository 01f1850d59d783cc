import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { highlightAuto } from '../common/highlight';
import { RUNS_FROM_CHARS, TextCode } from './TextCode';
import { splitLines } from './textChunks';

const rejoin = (source: string, markup: boolean, chars: number, lines: number) =>
  splitLines(source, markup, chars, lines)
    .map((c) => source.slice(c.start, c.end))
    .join('\n');

const lines = (n: number, width = 10) => Array.from({ length: n }, (_, i) => String(i).padEnd(width, '.')).join('\n');

describe('splitLines', () => {
  it.each([
    ['empty', ''],
    ['one line', 'abc'],
    ['trailing break', 'a\nb\n'],
    ['only breaks', '\n\n\n'],
    ['blank lines at the cuts', 'aaaa\n\n\nbbbb\n\ncccc'],
    ['many lines', lines(1000)],
    ['one long line', 'x'.repeat(5000)],
    ['surrogate pairs', '😀😀\n'.repeat(300)],
  ])('the runs and the breaks between them give back the text: %s', (_label, text) => {
    expect(rejoin(text, false, 40, 7)).toBe(text);
  });

  it('closes a run at the first break after the character or line limit', () => {
    const runs = splitLines(lines(100), false, 1000, 8);
    expect(runs.every((r) => r.lines <= 8)).toBe(true);
    expect(runs).toHaveLength(13);
    expect(splitLines('x'.repeat(50) + '\nshort', false, 10, 100).map((r) => r.lines)).toEqual([1, 1]);
    // A single line is never cut, however long.
    expect(splitLines('x'.repeat(5000), false, 10, 10)).toEqual([{ start: 0, end: 5000, lines: 1, widest: 5000 }]);
  });

  it('reports each run’s line count and longest line', () => {
    expect(splitLines('ab\nabcd\n\nabc', false, 6, 100)).toEqual([
      { start: 0, end: 7, lines: 2, widest: 4 },
      { start: 8, end: 12, lines: 2, widest: 3 },
    ]);
  });

  it('cuts highlighter markup only where no element is open', () => {
    const source = Array.from({ length: 300 }, (_, i) => `/* comment ${i}\n   still comment */\nconst x${i} = "a\\nb" < 3;`).join('\n');
    const markup = highlightAuto(source);
    const runs = splitLines(markup, true, 200, 5);
    expect(runs.length).toBeGreaterThan(10);
    expect(rejoin(markup, true, 200, 5)).toBe(markup);
    for (const r of runs) {
      const piece = markup.slice(r.start, r.end);
      expect((piece.match(/<span/g) ?? []).length).toBe((piece.match(/<\/span>/g) ?? []).length);
    }
  });

  it('leaves markup of another shape whole', () => {
    const odd = '<span class="a">one\ntwo\nthree';
    expect(splitLines(odd, true, 1, 1)).toEqual([{ start: 0, end: odd.length, lines: 3, widest: 5 }]);
  });
});

describe('TextCode', () => {
  const long = lines(8000, 30);

  it.each([
    ['plain', null],
    ['highlighted', highlightAuto(long)],
  ])('a long %s text shows the same text as one piece would, in runs', (_label, markup) => {
    const { container } = render(<TextCode text={long} markup={markup} />);
    const code = container.querySelector('[data-testid=text-code]')!;
    expect(code.textContent).toBe(long);
    expect(code.querySelectorAll('.text-run').length).toBeGreaterThan(1);
    expect(code.classList.contains('hljs')).toBe(markup !== null);
  });

  it.each([
    ['short', 'Windows 记事本 "Unicode" 文件\r\n第二行\r\n'],
    ['long', lines(8000, 30).replace(/\n/g, '\r\n')],
  ])('a %s highlighted text keeps its Windows line ends', (_label, text) => {
    const { container } = render(<TextCode text={text} markup={highlightAuto(text)} />);
    expect(container.querySelector('[data-testid=text-code]')!.textContent).toBe(text);
  });

  it('a text no longer than the first view stays one piece, whatever its lines', () => {
    const text = lines(3000, 30);
    expect(text.length).toBeLessThanOrEqual(RUNS_FROM_CHARS);
    const { container } = render(<TextCode text={text} markup={null} />);
    const code = container.querySelector('[data-testid=text-code]')!;
    expect(Array.from(code.childNodes, (n) => n.nodeType)).toEqual([Node.TEXT_NODE]);
  });

  it('a short text stays one text node', () => {
    const { container } = render(<TextCode text={'short\ntext\n'} markup={null} />);
    const code = container.querySelector('[data-testid=text-code]')!;
    expect(Array.from(code.childNodes, (n) => n.nodeType)).toEqual([Node.TEXT_NODE]);
    expect(code.textContent).toBe('short\ntext\n');
  });
});
