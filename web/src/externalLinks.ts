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

/** Opens a web address outside the page. On the desktop a refusal or launch failure rejects. */
export async function openExternalLink(url: string): Promise<void> {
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
export async function openMailComposer(mailto: string): Promise<void> {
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
 * browser build the link's own new context without an opener already is that.
 */
export function installExternalLinkHandler(doc: Document = document): () => void {
  const onClick = (event: MouseEvent) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const anchor = linkOf(event);
    if (!(anchor instanceof HTMLAnchorElement) || !isExternalLink(anchor)) return;
    if (currentPlatform() === 'browser') return;
    event.preventDefault();
    openExternalLink(anchor.href).catch(() => undefined);
  };
  doc.addEventListener('click', onClick);
  return () => doc.removeEventListener('click', onClick);
}
