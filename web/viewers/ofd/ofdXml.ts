// XML parts are parsed by the platform's parser. OFD parts never carry a
// document type declaration, so one is refused before parsing: no entity of
// the file's own making is ever expanded, however the parser treats them.
import { OfdError } from './ofdPackage';

export const OFD_XML_REFUSED = '此 OFD 文件含有不允许的 XML 声明（文档类型或实体），已停止解析。';
export const OFD_XML_BROKEN = '此 OFD 文件的 XML 部件已损坏，无法解析。';

const DOCTYPE = /<!DOCTYPE|<!ENTITY/i;

export function parseXml(text: string): Element {
  if (DOCTYPE.test(text)) throw new OfdError(OFD_XML_REFUSED);
  const doc = new DOMParser().parseFromString(text, 'application/xml');
  const root = doc.documentElement;
  if (!root || root.localName === 'parsererror' || doc.getElementsByTagName('parsererror').length > 0) {
    throw new OfdError(OFD_XML_BROKEN);
  }
  return root;
}

/** Children of `el` with this local name (the prefix and namespace vary between writers). */
export function kids(el: Element | null | undefined, name: string): Element[] {
  const out: Element[] = [];
  if (!el) return out;
  for (let c = el.firstElementChild; c; c = c.nextElementSibling) if (c.localName === name) out.push(c);
  return out;
}

export function kid(el: Element | null | undefined, name: string): Element | null {
  if (!el) return null;
  for (let c = el.firstElementChild; c; c = c.nextElementSibling) if (c.localName === name) return c;
  return null;
}

/** The text of the first child of that name, trimmed; '' when absent. */
export function kidText(el: Element | null | undefined, name: string): string {
  return kid(el, name)?.textContent?.trim() ?? '';
}

export function numbers(value: string | null | undefined): number[] {
  if (!value) return [];
  const out: number[] = [];
  for (const token of value.trim().split(/[\s,]+/)) {
    if (token === '') continue;
    const n = Number(token);
    if (Number.isFinite(n)) out.push(n);
  }
  return out;
}

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export function box(value: string | null | undefined): Box | null {
  const [x, y, w, h] = numbers(value);
  if (h === undefined || !(w > 0) || !(h > 0)) return null;
  return { x, y, w, h };
}

export function boolAttr(el: Element, name: string, fallback: boolean): boolean {
  const v = el.getAttribute(name);
  if (v === null) return fallback;
  return v.trim().toLowerCase() === 'true';
}

export function numAttr(el: Element, name: string): number | null {
  const v = el.getAttribute(name);
  if (v === null || v.trim() === '') return null;
  const n = Number(v);
  return Number.isFinite(n) ? n : null;
}
