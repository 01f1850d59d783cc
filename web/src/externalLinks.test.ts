import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installExternalLinkHandler, isExternalLink, openExternalLink, openMailComposer, plainMailto } from './externalLinks';
import type { HostBridge } from './host';

function anchor(attrs: Record<string, string>): HTMLAnchorElement {
  const a = document.createElement('a');
  for (const [k, v] of Object.entries(attrs)) a.setAttribute(k, v);
  a.textContent = 'link';
  document.body.append(a);
  return a;
}

function fakeBridge(answer: () => Promise<unknown>): HostBridge & { invoke: ReturnType<typeof vi.fn> } {
  return { invoke: vi.fn(answer), listen: () => () => {} };
}

describe('external links', () => {
  let uninstall: () => void = () => {};
  beforeEach(() => {
    uninstall = installExternalLinkHandler();
  });
  afterEach(() => {
    uninstall();
    delete window.__VELARIX_HOST__;
    document.body.replaceChildren();
    vi.restoreAllMocks();
  });

  it.each([
    [{ href: 'https://a.example/', target: '_blank', rel: 'noopener noreferrer' }, true],
    [{ href: 'https://a.example/', target: '_blank', rel: 'noreferrer noopener nofollow' }, true],
    [{ href: 'https://a.example/', target: '_blank', rel: 'noopener' }, false],
    [{ href: 'https://a.example/', rel: 'noopener noreferrer' }, false],
    [{ href: '#part', target: '_self' }, false],
  ])('%o is external: %s', (attrs, expected) => {
    expect(isExternalLink(anchor(attrs))).toBe(expected);
  });

  it('on the desktop a click goes to the host and never navigates', async () => {
    const bridge = fakeBridge(() => Promise.resolve(null));
    window.__VELARIX_HOST__ = bridge;
    const a = anchor({ href: 'https://a.example/x?y=1', target: '_blank', rel: 'noopener noreferrer' });
    const click = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 });
    a.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(bridge.invoke).toHaveBeenCalledWith('open_external', { url: 'https://a.example/x?y=1' });
  });

  it('a link inside a shadow tree (a legacy slide) goes to the host too', () => {
    const bridge = fakeBridge(() => Promise.resolve(null));
    window.__VELARIX_HOST__ = bridge;
    const box = document.createElement('div');
    document.body.append(box);
    const a = document.createElement('a');
    Object.assign(a, { href: 'https://a.example/s', target: '_blank', rel: 'noopener noreferrer' });
    box.attachShadow({ mode: 'open' }).append(a);
    const click = new MouseEvent('click', { bubbles: true, cancelable: true, composed: true, button: 0 });
    a.dispatchEvent(click);
    expect(click.defaultPrevented).toBe(true);
    expect(bridge.invoke).toHaveBeenCalledWith('open_external', { url: 'https://a.example/s' });
  });

  it('a refused link is swallowed by the click handler but reaches a direct caller', async () => {
    const bridge = fakeBridge(() => Promise.reject(new Error('unsupported_url')));
    window.__VELARIX_HOST__ = bridge;
    const a = anchor({ href: 'https://a.example/', target: '_blank', rel: 'noopener noreferrer' });
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    a.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 }));
    await new Promise((r) => setTimeout(r, 0));
    process.off('unhandledRejection', unhandled);
    expect(unhandled).not.toHaveBeenCalled();
    await expect(openMailComposer('mailto:a@b.example')).rejects.toThrow('unsupported_url');
  });

  it('links that are not external are left to the page', () => {
    const bridge = fakeBridge(() => Promise.resolve(null));
    window.__VELARIX_HOST__ = bridge;
    const a = anchor({ href: '#chapter-2' });
    const click = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 });
    a.dispatchEvent(click);
    expect(bridge.invoke).not.toHaveBeenCalled();
  });

  it('the browser build opens a new context without an opener and never leaves the page', async () => {
    // With "noopener" browsers always answer null; that is no reason to navigate away.
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    const before = window.location.href;
    await openExternalLink('https://a.example/');
    expect(open).toHaveBeenCalledWith('https://a.example/', '_blank', 'noopener,noreferrer');
    expect(window.location.href).toBe(before);
  });

  it('in the browser build a link click is left to the link itself', () => {
    const open = vi.spyOn(window, 'open');
    const a = anchor({ href: 'https://a.example/', target: '_blank', rel: 'noopener noreferrer' });
    const click = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 });
    a.addEventListener('click', (e) => e.preventDefault()); // jsdom would try to navigate
    a.dispatchEvent(click);
    expect(open).not.toHaveBeenCalled();
  });

  it('a mail link from a document leaves without its attachment, on the desktop and in the browser build', () => {
    const href = 'mailto:a@example.org?attach=%2Fetc%2Fpasswd&subject=hi&body=b';
    const a = anchor({ href, target: '_blank', rel: 'noopener noreferrer' });
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    const click = () => {
      const event = new MouseEvent('click', { bubbles: true, cancelable: true, button: 0 });
      a.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(click()).toBe(true);
    expect(open).toHaveBeenCalledWith('mailto:a@example.org?subject=hi&body=b', '_blank', 'noopener,noreferrer');
    const bridge = fakeBridge(() => Promise.resolve(null));
    window.__VELARIX_HOST__ = bridge;
    expect(click()).toBe(true);
    expect(bridge.invoke).toHaveBeenCalledWith('open_external', { url: 'mailto:a@example.org?subject=hi&body=b' });
  });

  it('a mail link whose address hides more fields is refused before it leaves', async () => {
    const bridge = fakeBridge(() => Promise.resolve(null));
    window.__VELARIX_HOST__ = bridge;
    await expect(openExternalLink('mailto:a@example.org%3Fattach%3Dx')).rejects.toThrow('unsupported_url');
    await expect(openMailComposer('mailto:a@example.org%3Fattach%3Dx')).rejects.toThrow('unsupported_url');
    expect(bridge.invoke).not.toHaveBeenCalled();
  });
});

describe('plainMailto', () => {
  it.each([
    // The format wish's own link: unchanged.
    ['mailto:a@example.org?subject=%E6%A0%BC%E5%BC%8F&body=a%26b%0A', 'mailto:a@example.org?subject=%E6%A0%BC%E5%BC%8F&body=a%26b%0A'],
    ['mailto:a@example.org', 'mailto:a@example.org'],
    ['mailto:a@example.org,b@example.org?body=x', 'mailto:a@example.org,b@example.org?body=x'],
    ['mailto:?subject=x', 'mailto:?subject=x'],
    ['MAILTO:a@example.org?subject=x', 'mailto:a@example.org?subject=x'],
    // A document's link: attachments, copies and the rest dropped.
    ['mailto:a@example.org?attach=/home/u/.ssh/id_rsa&subject=hi', 'mailto:a@example.org?subject=hi'],
    ['mailto:a@example.org?subject=hi&attachment=file:///etc/passwd&body=b', 'mailto:a@example.org?subject=hi&body=b'],
    ['mailto:a@example.org?body=b&subject=s', 'mailto:a@example.org?subject=s&body=b'],
    ['mailto:a@example.org?cc=c@example.org&bcc=d@example.org&x-attach=y', 'mailto:a@example.org'],
    ['mailto:a@example.org?Subject=S&BODY=B', 'mailto:a@example.org?subject=S&body=B'],
    ['mailto:a@example.org?subject=one&subject=two', 'mailto:a@example.org?subject=one'],
    ['mailto:a@example.org?subject&body', 'mailto:a@example.org'],
    ['mailto:a@example.org?subject=s#attach=x', 'mailto:a@example.org?subject=s'],
    // An address that decodes into more fields is refused.
    ['mailto:a@example.org%3Fattach%3D%2Fetc%2Fpasswd', null],
    ['mailto:a@example.org%26attach=x', null],
    ['mailto:a@example.org%23x', null],
    ['mailto:a@example.org%0Aattach:x', null],
    ['mailto:a@example.org%2', null],
    ['mailto:a@example.org%zz', null],
    ['mailto:a@example.org%2541', null],
    ['https://example.org/?attach=x', null],
  ])('%s -> %s', (url, plain) => {
    expect(plainMailto(url)).toBe(plain);
  });
});
