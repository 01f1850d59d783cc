// DXF text → both passes' scenes off the interface thread: the geometry first (posted as
// soon as it is built), then the whole drawing with its texts once the fonts are there. The
// interface thread only receives buffers, whatever the size of the drawing.
import DxfParser from 'dxf-viewer/src/parser/DxfParser.js';
import { serveWorkerJob } from '../common/workerJob';
import { loadTextFonts } from './cadFonts';
import { normalizeStyleFonts, parseDxfText, withoutTextEntities, type DxfModel } from './dxfModel';
import { buildDxfScene, sceneTransfer, type SerializedDxfScene } from './dxfScene';

export interface DxfSceneRequest {
  text: string;
  /** Absolute addresses of the text fonts, CJK first. */
  fontUrls: string[];
}

serveWorkerJob<DxfSceneRequest, SerializedDxfScene, SerializedDxfScene>(async ({ text, fontUrls }, progress) => {
  // The fonts load while the drawing is parsed and its geometry built.
  const fonts = loadTextFonts(fontUrls);
  const model = await parseDxfText(text, (t) => new DxfParser().parseSync(t) as DxfModel | null);
  normalizeStyleFonts(model);
  const geometry = await buildDxfScene(withoutTextEntities(model), []);
  progress(geometry, sceneTransfer(geometry));
  const full = await buildDxfScene(model, await fonts);
  return { value: full, transfer: sceneTransfer(full) };
});
