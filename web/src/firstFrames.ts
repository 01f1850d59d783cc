/**
 * Runs `then` once the root element has content and two frames have been drawn since:
 * work that must not make the landing page paint later starts from here.
 */
export function afterFirstFrames(root: HTMLElement, then: () => void): void {
  if (root.firstChild) {
    afterTwoFrames(then);
    return;
  }
  const watch = new MutationObserver(() => {
    watch.disconnect();
    afterTwoFrames(then);
  });
  watch.observe(root, { childList: true });
}

/** Runs `run` once two more frames have been drawn; the returned function cancels it. */
export function afterTwoFrames(run: () => void): () => void {
  let frame = requestAnimationFrame(() => {
    frame = requestAnimationFrame(run);
  });
  return () => cancelAnimationFrame(frame);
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
