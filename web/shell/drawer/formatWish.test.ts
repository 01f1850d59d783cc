import { afterEach, describe, expect, it, vi } from 'vitest';
import { copyText, platformName, wishBody, wishMailUrl } from './formatWish';

describe('format wish mail', () => {
  it.each([
    ['SketchUp（.skp）', 'desktop'],
    ['a&b?c#d e+f%', 'browser'],
    ['x'.repeat(80), 'mobile'],
  ])('%s survives the mail URL unchanged', (format, platform) => {
    const body = wishBody(format, platform, '1.0.0');
    const url = new URL(wishMailUrl('feedback@velarix.invalid', format, body));
    expect(url.protocol).toBe('mailto:');
    expect(url.pathname).toBe('feedback@velarix.invalid');
    // Exactly two parameters: nothing in the name can add or cut one.
    expect([...url.searchParams.keys()]).toEqual(['subject', 'body']);
    expect(decodeURIComponent(url.search.split('&body=')[0].slice('?subject='.length))).toBe(`格式许愿：${format}`);
    expect(decodeURIComponent(url.search.split('&body=')[1])).toBe(body);
    expect(url.hash).toBe('');
  });

  it('writes the body lines in order, with the platform by name', () => {
    expect(wishBody('HEIF', 'desktop', '1.0.0').split('\n')).toEqual([
      '我想反馈一个希望支持的文件格式：',
      '格式：HEIF',
      '平台：Windows 桌面版',
      '版本：1.0.0',
      '',
      '（按要求，未附任何文件）',
    ]);
    expect(platformName('tv')).toBe('tv');
  });
});

describe('copyText', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    Object.defineProperty(navigator, 'clipboard', { value: undefined, configurable: true });
  });

  it('uses the clipboard interface when it works', async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    expect(await copyText('hello')).toBe(true);
    expect(writeText).toHaveBeenCalledWith('hello');
  });

  it('falls back to the copy command on a hidden text area, and leaves nothing behind', async () => {
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: () => Promise.reject(new Error('denied')) }, configurable: true });
    let copied = '';
    document.execCommand = vi.fn(() => {
      copied = (document.querySelector('textarea') as HTMLTextAreaElement).value;
      return true;
    });
    expect(await copyText('body text')).toBe(true);
    expect(copied).toBe('body text');
    expect(document.querySelector('textarea')).toBeNull();
  });

  it('reports failure when both ways are refused', async () => {
    document.execCommand = vi.fn(() => false);
    expect(await copyText('x')).toBe(false);
  });
});
