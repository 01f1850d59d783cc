import { warmViewersWhenIdle } from '../shell/catalogue';
import { installExternalLinkHandler } from './externalLinks';
import { afterFirstFrames, startMotion } from './firstFrames';
import { mountApp } from './mount';
import './styles.css';

installExternalLinkHandler();

const root = document.getElementById('root');
if (root) {
  mountApp(root);
  // The landing page paints first; its title's motion and the viewers' warm-up follow.
  afterFirstFrames(root, () => {
    startMotion();
    warmViewersWhenIdle();
  });
}
