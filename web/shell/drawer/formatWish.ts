import type { Platform } from '../../src/host';

export const FORMAT_WISH_MAX = 80;

const PLATFORM_NAMES: Record<string, string> = {
  desktop: 'Windows 桌面版',
  mobile: 'Android 手机版',
  browser: 'Web 网页版',
};

export function platformName(platform: Platform | string): string {
  return PLATFORM_NAMES[platform] ?? platform;
}

export function wishBody(format: string, platform: Platform | string, version: string): string {
  return [
    '我想反馈一个希望支持的文件格式：',
    `格式：${format}`,
    `平台：${platformName(platform)}`,
    `版本：${version}`,
    '',
    '（按要求，未附任何文件）',
  ].join('\n');
}

export function wishMailUrl(address: string, format: string, body: string): string {
  return `mailto:${address}?subject=${encodeURIComponent(`格式许愿：${format}`)}&body=${encodeURIComponent(body)}`;
}

/** The clipboard interface first, then the document's copy command on a hidden text area. */
export async function copyText(text: string, doc: Document = document): Promise<boolean> {
  try {
    if (!navigator.clipboard?.writeText) throw new Error('no clipboard');
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    const area = doc.createElement('textarea');
    area.value = text;
    area.setAttribute('readonly', '');
    Object.assign(area.style, { position: 'fixed', top: '0', left: '0', opacity: '0' });
    doc.body.append(area);
    try {
      area.select();
      return typeof doc.execCommand === 'function' && doc.execCommand('copy');
    } catch {
      return false;
    } finally {
      area.remove();
    }
  }
}
