import type { WebGLRenderer } from 'three';

/** Ends a view's renderer and hands its WebGL context back at once. */
export function releaseRenderer(renderer: Pick<WebGLRenderer, 'setSize' | 'dispose' | 'forceContextLoss'>): void {
  // The drawing buffers shrink before the context goes: the engine may keep a lost
  // context, and its full-size multisampled buffers with it, past the canvas.
  renderer.setSize(1, 1, false);
  renderer.dispose();
  // Now rather than at collection: browsers cap live contexts.
  renderer.forceContextLoss();
}
