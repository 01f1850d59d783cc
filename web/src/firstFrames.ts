/**
 * Runs `then` once the root element has content and two frames have been drawn since:
 * work that must not make the landing page paint later starts from here.
 */
export function afterFirstFrames(root: HTMLElement, then: () => void): void {
  const frames = () => requestAnimationFrame(() => requestAnimationFrame(then));
  if (root.firstChild) {
    frames();
    return;
  }
  const watch = new MutationObserver(() => {
    watch.disconnect();
    frames();
  });
  watch.observe(root, { childList: true });
}

/**
 * Starts the landing title's motion and glow (the `motion` class on the root element, see
 * styles.css). Until then the title and tagline rest, fully transparent, where their
 * slide-in begins, so the first frames look the same without the blur, the moving
 * gradient and their layers.
 */
export function startMotion(doc: Document = document): void {
  doc.documentElement.classList.add('motion');
}
