import PostalMime from 'postal-mime';
import { toMessageRecord, type MessageRecord } from './emlModel';

export async function recordFromBytes(bytes: ArrayBuffer): Promise<MessageRecord> {
  return toMessageRecord(await PostalMime.parse(bytes));
}
