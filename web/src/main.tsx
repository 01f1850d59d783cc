import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from '../shell/App';
import { warmViewersWhenIdle } from '../shell/catalogue';
import { installExternalLinkHandler } from './externalLinks';
import { afterFirstFrames, startMotion } from './firstFrames';
import './styles.css';

installExternalLinkHandler();

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
  // The landing page paints first; its title's motion and the viewers' warm-up follow.
  afterFirstFrames(root, () => {
    startMotion();
    warmViewersWhenIdle();
  });
}
