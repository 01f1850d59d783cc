// Web and mail links leave the program only through here: on the desktop the
// host hands them to the system's default handler; the browser build opens a
// new context without an opener.
import { currentPlatform, hostBridge } from './host';

interface MobileLauncher {
  Capacitor?: { Plugins?: { AppLauncher?: { openUrl(options: { url: string }): Promise<{ completed: boolean }> } } };
}

function mobileLauncher(): MobileLauncher['Capacitor'] {
  return (window as Window & MobileLauncher).Capacitor;
}

const MAILTO = /^mailto:/i;

/** The address as a mail program reads it once decoded: nothing that starts another field. */
function plainAddress(encoded: string): boolean {
  let decoded: string;
  try {
    decoded = decodeURIComponent(encoded);
  } catch {
    return false;
  }
  return !/[?&#%\u0000-\u001f\u007f]/.test(decoded);
}

/**
 * A mailto URL rebuilt from its address, subject and body as they were encoded:
 * attachments (`attach=`), copies and every other field of a document's link are
 * dropped. Null when the address could carry more once decoded.
 */
export function plainMailto(url: string): string | null {
  if (!MAILTO.test(url)) return null;
  const rest = url.slice('mailto:'.length).split('#')[0];
  const question = rest.indexOf('?');
  const address = question < 0 ? rest : rest.slice(0, question);
  if (!plainAddress(address)) return null;
  let subject: string | undefined;
  let body: string | undefined;
  for (const field of question < 0 ? [] : rest.slice(question + 1).split('&')) {
    const eq = field.indexOf('=');
    if (eq < 0) continue;
    // The first of each counts, as mail programs read it.
    const name = field.slice(0, eq).toLowerCase();
    if (name === 'subject') subject ??= field.slice(eq + 1);
    if (name === 'body') body ??= field.slice(eq + 1);
  }
  const fields = [subject === undefined ? '' : `subject=${subject}`, body === undefined ? '' : `body=${body}`].filter(Boolean);
  return `mailto:${address}${fields.length ? `?${fields.join('&')}` : ''}`;
}

/** Mail links leave only rebuilt; one that cannot be is refused as the host refuses it. */
function outgoing(url: string): string {
  if (!MAILTO.test(url)) return url;
  const plain = plainMailto(url);
  if (plain === null) throw new Error('unsupported_url');
  return plain;
}

/** Opens a web address outside the page. On the desktop a refusal or launch failure rejects. */
export async function openExternalLink(link: string): Promise<void> {
  const url = outgoing(link);
  const platform = currentPlatform();
  if (platform === 'desktop') {
    await hostBridge()!.invoke('open_external', { url });
    return;
  }
  if (platform === 'mobile') {
    window.open(url, '_system');
    return;
  }
  // With "noopener" the browser never hands back the new context, so a blocked
  // one cannot be told from an opened one; the page stays, keeping the open file.
  window.open(url, '_blank', 'noopener,noreferrer');
}

/** Starts a new message in the mail program. On the desktop a failure rejects. */
export async function openMailComposer(link: string): Promise<void> {
  const mailto = outgoing(link);
  const platform = currentPlatform();
  if (platform === 'desktop') {
    await hostBridge()!.invoke('open_external', { url: mailto });
    return;
  }
  if (platform === 'mobile') {
    try {
      const launcher = mobileLauncher()?.Plugins?.AppLauncher;
      if (launcher && (await launcher.openUrl({ url: mailto })).completed) return;
    } catch {
      // Fall through to the page's own navigation.
    }
  }
  window.location.href = mailto;
}

/** True for the page's external links: a new context with neither opener nor referrer. */
export function isExternalLink(anchor: HTMLAnchorElement): boolean {
  if (anchor.target !== '_blank') return false;
  const rel = anchor.rel.split(/\s+/);
  return rel.includes('noopener') && rel.includes('noreferrer');
}

/** The link clicked, also inside a shadow tree (whose clicks reach the document retargeted). */
function linkOf(event: MouseEvent): Element | null {
  for (const node of event.composedPath?.() ?? []) {
    if (node instanceof Element && node.matches('a[href]')) return node;
  }
  return (event.target as Element | null)?.closest?.('a[href]') ?? null;
}

/**
 * One listener for the whole document: every external link's click goes through
 * `openExternalLink`, whichever viewer drew it. Failures are swallowed. In the
 * browser build the link's own new context without an opener already is that,
 * except for mail links, which leave only rebuilt.
 */
export function installExternalLinkHandler(doc: Document = document): () => void {
  const onClick = (event: MouseEvent) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const anchor = linkOf(event);
    if (!(anchor instanceof HTMLAnchorElement) || !isExternalLink(anchor)) return;
    if (currentPlatform() === 'browser' && !MAILTO.test(anchor.href)) return;
    event.preventDefault();
    openExternalLink(anchor.href).catch(() => undefined);
  };
  doc.addEventListener('click', onClick);
  return () => doc.removeEventListener('click', onClick);
}
