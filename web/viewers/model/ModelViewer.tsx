import { useEffect, useRef, type ReactNode } from 'react';
import { PARSE_LIMITS_MB, ViewerFailure, ZoomToolbar, currentBackdrop, type ViewerProps } from '../../shell/kit';
import { useViewerLoad, type LoadContext } from '../common/useViewerLoad';
import { ViewerError } from '../common/viewerError';
import { runWorkerJob } from '../common/workerJob';
import type { ModelParseRequest } from './model.worker';
import { MODEL_HEAD_BYTES, modelFormatOf } from './modelFormat';
import { createModelStage, type ModelStage } from './modelStage';
import { sceneFromData, type SceneData } from './sceneData';
import './model.css';

export { disposeScene } from './modelStage';

export const MODEL_SUBJECT = '该 3D 模型';
export const MODEL_FAILED = '无法加载此 3D 模型。';
export const MODEL_EMPTY = '此模型没有可显示的内容。';
// Parsing a 300 MB model takes seconds; one that takes minutes is not worth waiting for.
const PARSE_TIME_BUDGET_MS = 180_000;

export function ModelViewer({ file, onBroken }: ViewerProps): ReactNode {
  const backdrop = currentBackdrop();
  const containerRef = useRef<HTMLDivElement>(null);
  const backdropRef = useRef(backdrop);
  backdropRef.current = backdrop;
  const stageRef = useRef<ModelStage | null>(null);

  const load = async (source: File, ctx: LoadContext): Promise<ModelStage | null> => {
    const container = containerRef.current;
    if (!container) throw new Error('no container');
    const stage = createModelStage(container, backdropRef.current);
    stageRef.current = stage;
    ctx.scope.add(() => {
      stage.dispose();
      if (stageRef.current === stage) stageRef.current = null;
    });
    try {
      // The bytes say which loader reads them; the name only when they say nothing.
      const head = new Uint8Array(await source.slice(0, MODEL_HEAD_BYTES).arrayBuffer());
      ctx.check();
      const format = modelFormatOf(head, source.size, source.name);
      // Parsed in a worker, which the time budget or leaving the file ends; the file object
      // itself crosses, not a copy of its bytes.
      const data = await runWorkerJob<ModelParseRequest, SceneData>(
        () => new Worker(new URL('./model.worker.ts', import.meta.url), { type: 'module' }),
        { file: source, format },
        { signal: ctx.signal, timeoutMs: PARSE_TIME_BUDGET_MS },
      );
      ctx.check();
      // A stage ended meanwhile disposes the model itself.
      const shown = stage.show(await sceneFromData(data));
      if (shown === 'empty') throw new ViewerError(MODEL_EMPTY);
      return shown ? stage : null;
    } catch (error) {
      stage.dispose();
      throw error;
    }
  };

  const state = useViewerLoad(file, load, {
    failure: MODEL_FAILED,
    onBroken,
    ceiling: { mb: PARSE_LIMITS_MB.model, what: MODEL_SUBJECT },
    tag: '[ModelViewer]',
  });

  useEffect(() => {
    stageRef.current?.setBackdrop(backdrop);
  }, [backdrop]);

  const fitStage = state.status === 'ready' ? state.value : null;
  return (
    <div className="zoom-stage model-stage">
      <ZoomToolbar onFit={fitStage?.framed ? () => fitStage.fit() : undefined} />
      {state.status === 'failed' ? (
        <ViewerFailure message={state.message} />
      ) : (
        <div className="model-viewer" data-testid="model-preview" ref={containerRef} />
      )}
    </div>
  );
}

export default ModelViewer;
