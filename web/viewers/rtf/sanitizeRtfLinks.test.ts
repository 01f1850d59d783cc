import { describe, expect, test } from 'vitest';
import { sanitizeRtfLinks } from './RtfViewer';

function run(href: string | null): Element {
  const root = document.createElement('div');
  const a = document.createElement('a');
  if (href !== null) a.setAttribute('href', href);
  a.textContent = 'text';
  root.appendChild(a);
  sanitizeRtfLinks(root);
  return a;
}

describe('sanitizeRtfLinks', () => {
  test.each([
    ['file:///etc/passwd'],
    ['javascript:alert(1)'],
    ['JavaScript:alert(1)'],
    [' java\tscript:alert(1)'],
    ['java\u0000script:alert(1)'],
    ['\u0001vbscript:x'],
    ['jav ascript:x'],
    ['data:text/html,<b>x</b>'],
    ['ms-settings:'],
    ['x+y.z-w:thing'],
  ])('%j loses its href and keeps its text', (href) => {
    const a = run(href);
    expect(a.hasAttribute('href')).toBe(false);
    expect(a.hasAttribute('target')).toBe(false);
    expect(a.textContent).toBe('text');
  });

  test.each([
    ['https://example.com/', 'https://example.com/'],
    ['HTTP://EXAMPLE.COM', 'HTTP://EXAMPLE.COM'],
    ['mailto:a@b.c', 'mailto:a@b.c'],
    [' ht\ttps://example.com', ' ht\ttps://example.com'],
    ['docs/other.rtf', 'docs/other.rtf'],
    ['#bookmark', '#bookmark'],
    ['', ''],
    ['1abc:not-a-scheme', '1abc:not-a-scheme'],
  ])('%j stays a link, unchanged, opening in a new context', (href, kept) => {
    const a = run(href);
    expect(a.getAttribute('href')).toBe(kept);
    expect(a.getAttribute('target')).toBe('_blank');
    expect(a.getAttribute('rel')).toBe('noopener noreferrer');
  });

  test('anchors without href are left alone; nested anchors are all visited', () => {
    const root = document.createElement('div');
    root.innerHTML = '<a name="x">n</a><p><span><a href="file:a">f</a></span><a href="https://x">h</a></p>';
    sanitizeRtfLinks(root);
    const [named, file, web] = Array.from(root.querySelectorAll('a'));
    expect(named.hasAttribute('target')).toBe(false);
    expect(file.hasAttribute('href')).toBe(false);
    expect(web.getAttribute('target')).toBe('_blank');
  });
});
