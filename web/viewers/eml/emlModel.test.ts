import PostalMime from 'postal-mime';
import { describe, expect, it } from 'vitest';
import { attachmentLine, chooseBody, contentSize, frameDocument, toMessageRecord } from './emlModel';

const parse = (lines: string[]) => PostalMime.parse(lines.join('\r\n'));

describe('message record', () => {
  it('keeps addresses only, joins recipients, decodes the subject and normalises the date', async () => {
    const record = toMessageRecord(
      await parse([
        'From: "Zhang San" <zs@example.cn>',
        'To: a@example.com, Team: b@example.com, "C" <c@example.com>;',
        'Subject: =?UTF-8?B?5L2g5aW9?=',
        'Date: Mon, 2 Jun 2025 08:00:00 -0500',
        '',
        'body',
      ]),
    );
    expect(record).toMatchObject({
      from: 'zs@example.cn',
      to: 'a@example.com, b@example.com, c@example.com',
      subject: '你好',
      date: '2025-06-02T13:00:00.000Z',
      text: 'body\n',
      attachments: [],
    });
  });

  it.each([
    ['no headers at all', [''], { from: '', to: '', subject: '（无主题）', date: '' }],
    ['an unparseable date', ['Date: the day after tomorrow', '', 'x'], { date: 'the day after tomorrow' }],
  ])('defaults for %s', async (_name, lines, want) => {
    expect(toMessageRecord(await parse(lines))).toMatchObject(want);
  });

  it('lists attachments with defaults and byte sizes', async () => {
    const record = toMessageRecord(
      await parse([
        'Content-Type: multipart/mixed; boundary=x',
        '',
        '--x',
        'Content-Type: text/plain',
        '',
        'hi',
        '--x',
        'Content-Type: image/png',
        'Content-Disposition: attachment',
        'Content-Transfer-Encoding: base64',
        '',
        Buffer.from([1, 2, 3, 4, 5]).toString('base64'),
        '--x--',
      ]),
    );
    expect(record.attachments).toEqual([{ filename: '（未命名）', mimeType: 'image/png', size: 5 }]);
    expect(attachmentLine(record.attachments[0])).toBe('（未命名） · image/png · 5 B');
  });

  it.each([
    ['汉字', 6],
    [new Uint8Array(7), 7],
    [new ArrayBuffer(3), 3],
  ] as const)('content %o is %i bytes', (content, size) => {
    expect(contentSize(content)).toBe(size);
  });
});

describe('body', () => {
  it.each([
    [{ html: '<p>x</p>', text: 'x' }, 'html'],
    [{ html: '', text: 'x' }, 'text'],
    [{ html: null, text: 'x' }, 'text'],
    [{ html: null, text: null }, 'none'],
    [{ html: '', text: '' }, 'none'],
  ])('%o shows %s', (record, kind) => {
    expect(chooseBody(record).kind).toBe(kind);
  });

  it('puts the policy before the unchanged message HTML', () => {
    const html = '<script>alert(1)</script><p onload="x()">hi</p>';
    expect(frameDocument(html)).toBe(
      `<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src data: blob:; style-src 'unsafe-inline'">${html}`,
    );
  });
});
