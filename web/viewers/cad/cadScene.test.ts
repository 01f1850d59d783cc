import { afterEach, describe, expect, it, vi } from 'vitest';
import { CadStage } from './cadScene';

// The renderer needs a WebGL context the test page does not have: one that records its calls.
const rendererCalls: string[] = [];
vi.mock('three', async (importOriginal) => {
  const three = await importOriginal<typeof import('three')>();
  class RecordingRenderer {
    domElement = document.createElement('canvas');
    setPixelRatio(): void {}
    setClearColor(): void {}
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
});
