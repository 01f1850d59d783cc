import { afterEach, describe, expect, it, vi } from 'vitest';
import { Scene } from 'three';
import { CAD_BACKGROUND, CadStage, type CadPass } from './cadScene';

// The renderer needs a WebGL context the test page does not have: one that records its calls.
const rendererCalls: string[] = [];
vi.mock('three', async (importOriginal) => {
  const three = await importOriginal<typeof import('three')>();
  class RecordingRenderer {
    domElement = document.createElement('canvas');
    setPixelRatio(): void {}
    setClearColor(): void {}
    render(): void {}
    clear(): void {}
    setSize(width: number, height: number): void {
      rendererCalls.push(`size ${width}x${height}`);
    }
    dispose(): void {
      rendererCalls.push('dispose');
    }
    forceContextLoss(): void {
      rendererCalls.push('lose context');
    }
  }
  return { ...three, WebGLRenderer: RecordingRenderer };
});

describe('drawing stage', () => {
  afterEach(() => {
    rendererCalls.length = 0;
  });

  it('shrinks its drawing buffer before giving the context back, and takes its canvas out', () => {
    const viewport = document.createElement('div');
    const stage = new CadStage(viewport, 'dark');
    expect(viewport.querySelector('canvas')).not.toBeNull();
    stage.dispose();
    // Once the context is lost a resize frees nothing, and the engine may keep a lost
    // context (with its full-size multisampled buffers) well past the canvas.
    expect(rendererCalls).toEqual(['size 1x1', 'dispose', 'lose context']);
    expect(viewport.childNodes).toHaveLength(0);
  });

  it.each([
    ['light', 'dark'],
    ['dark', 'light'],
  ] as const)('a pass shown on %s is coloured for it, and again when the backdrop flips to %s', (first, second) => {
    const backgrounds: number[] = [];
    const pass: CadPass = {
      scene: new Scene(),
      origin: { x: 0, y: 0 },
      fitBox: { x0: -1, y0: -1, x1: 1, y1: 1 },
      setBackground: (clear) => backgrounds.push(clear),
      dispose() {},
    };
    const stage = new CadStage(document.createElement('div'), first);
    stage.show(pass);
    stage.setBackdrop(second);
    expect(backgrounds).toEqual([CAD_BACKGROUND[first], CAD_BACKGROUND[second]]);
    stage.dispose();
  });
});
