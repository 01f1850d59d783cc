import { StrictMode, type ReactElement } from 'react';
import { createRoot, hydrateRoot, type Root } from 'react-dom/client';
import { App } from '../shell/App';
import { currentPlatform, type Platform } from './host';
import { LANDING_PLATFORM_ATTRIBUTE } from './landingSnapshot';

/** The page's tree; drawn ahead of time for `platform`, live without it. */
export function appTree(platform?: Platform): ReactElement {
  return (
    <StrictMode>
      <App platform={platform} />
    </StrictMode>
  );
}

/**
 * Starts the page in `root`. When the built document already carries the landing as this
 * platform draws it, the components take that markup over instead of drawing it again;
 * drawn for another platform, it is replaced.
 */
export function mountApp(root: HTMLElement): Root {
  if (root.getAttribute(LANDING_PLATFORM_ATTRIBUTE) === currentPlatform()) return hydrateRoot(root, appTree());
  root.replaceChildren();
  const fresh = createRoot(root);
  fresh.render(appTree());
  return fresh;
}
