// What the viewer shows of a parsed message, and the inline document of the
// HTML body frame. Pure functions over postal-mime's result.
import type { Address, Email } from 'postal-mime';
import { MESSAGE_FRAME_POLICY, policyMetaMarkup } from '../common/documentFence';

export const EML_LOADING = '正在解析邮件…';
export const EML_UNREADABLE = '无法解析此邮件文件（可能已损坏）。';
export const EML_SUBJECT_PHRASE = '该邮件文件';
export const NO_SUBJECT = '（无主题）';
export const UNNAMED_ATTACHMENT = '（未命名）';
export const NO_BODY = '（无正文）';
export const EML_FRAME_CSP = MESSAGE_FRAME_POLICY;

export interface AttachmentRow {
  filename: string;
  mimeType: string;
  size: number;
}

export interface MessageRecord {
  from: string;
  to: string;
  subject: string;
  date: string;
  html: string | null;
  text: string | null;
  attachments: AttachmentRow[];
}

export type MessageBody = { kind: 'html'; html: string } | { kind: 'text'; text: string } | { kind: 'none' };

// A group's members are recipients too; a bare group name has no address to show.
function addressesOf(list: readonly Address[] | undefined): string[] {
  return (list ?? []).flatMap((entry) => (entry.group ? entry.group.map((m) => m.address) : [entry.address ?? ''])).filter(Boolean);
}

export function contentSize(content: ArrayBuffer | Uint8Array | string): number {
  return typeof content === 'string' ? new TextEncoder().encode(content).length : content.byteLength;
}

export function toMessageRecord(email: Email): MessageRecord {
  return {
    from: email.from?.address ?? '',
    to: addressesOf(email.to).join(', '),
    subject: email.subject || NO_SUBJECT,
    date: email.date ?? '',
    html: email.html ?? null,
    text: email.text ?? null,
    attachments: (email.attachments ?? []).map((a) => ({
      filename: a.filename || UNNAMED_ATTACHMENT,
      mimeType: a.mimeType,
      size: contentSize(a.content),
    })),
  };
}

export function chooseBody(record: Pick<MessageRecord, 'html' | 'text'>): MessageBody {
  if (record.html) return { kind: 'html', html: record.html };
  if (record.text) return { kind: 'text', text: record.text };
  return { kind: 'none' };
}

/** The frame's whole document: the policy first, so it covers every byte of the message after it. */
export function frameDocument(html: string): string {
  return policyMetaMarkup(EML_FRAME_CSP) + html;
}

export function attachmentLine(row: AttachmentRow): string {
  return `${row.filename} · ${row.mimeType} · ${row.size} B`;
}
