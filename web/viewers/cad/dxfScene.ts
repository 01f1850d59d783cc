import { DxfScene, type SerializedDxfScene } from 'dxf-viewer/src/DxfScene.js';
import type { DxfModel } from './dxfModel';

/** A glyph source for the text pass, as dxf-viewer's text renderer reads it (an opentype.js font). */
export type CadFont = object;

export type { SerializedDxfScene };

/** Leaves out an entity the library cannot draw (a spline with a bad knot vector…) instead of the whole drawing. */
class TolerantDxfScene extends DxfScene {
  skipped = 0;

  override _ProcessDxfEntity(entity: unknown, blockCtx: unknown = null): void {
    try {
      super._ProcessDxfEntity(entity, blockCtx);
    } catch (error) {
      if (this.skipped++ === 0) console.warn('[CadViewer] entity left out', error);
    }
  }
}

/**
 * Batches and vertex buffers of `model`, with texts drawn in the first of `fonts` that has
 * the glyph. Plain data: it can cross from a worker, its buffers transferred.
 */
export async function buildDxfScene(model: DxfModel, fonts: CadFont[]): Promise<SerializedDxfScene> {
  const builder = new TolerantDxfScene({});
  await builder.Build(model, fonts.map((font) => async () => font));
  return builder.scene;
}

/** The buffers of a built scene, to hand over rather than copy. */
export function sceneTransfer(scene: SerializedDxfScene): ArrayBuffer[] {
  return [scene.vertices, scene.indices, scene.transforms];
}
