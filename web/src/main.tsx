import { warmViewersWhenIdle } from '../shell/catalogue';
import { startPresence } from './edition';
import { installExternalLinkHandler } from './externalLinks';
import { afterFirstFrames, startMotion } from './firstFrames';
import { mountApp } from './mount';
import './styles.css';

installExternalLinkHandler();
startPresence();

const root = document.getElementById('root');
if (root) {
  mountApp(root);
  // The landing page paints first; its title's motion and the viewers' warm-up follow.
  afterFirstFrames(root, () => {
    startMotion();
    warmViewersWhenIdle();
  });
}
