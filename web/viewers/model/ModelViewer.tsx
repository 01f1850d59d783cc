import { useEffect, useRef, type ReactNode } from 'react';
import { PARSE_LIMITS_MB, ViewerFailure, ZoomToolbar, currentBackdrop, type ViewerProps } from '../../shell/kit';
import { useViewerLoad, type LoadContext } from '../common/useViewerLoad';
import { createModelStage, loaderKindForName, utf16Encoding, type ModelStage } from './modelStage';
import './model.css';

export { disposeScene } from './modelStage';

export const MODEL_SUBJECT = '该 3D 模型';
export const MODEL_FAILED = '无法加载此 3D 模型。';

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
    const kind = loaderKindForName(source.name);
    // The OBJ loader reads UTF-8 only; a UTF-16 file is decoded here first.
    const utf16 = kind === 'obj' ? utf16Encoding(new Uint8Array(await source.slice(0, 2).arrayBuffer())) : null;
    ctx.check();
    if (utf16) {
      const text = new TextDecoder(utf16).decode(await source.arrayBuffer());
      ctx.check();
      try {
        stage.loadObjText(text);
      } catch (error) {
        stage.dispose();
        throw error;
      }
      return stage.framed ? stage : null;
    }
    // Straight from the file object: the loader reads it through an object URL.
    const url = URL.createObjectURL(source);
    try {
      await stage.load(url, kind);
    } catch (error) {
      stage.dispose();
      throw error;
    } finally {
      URL.revokeObjectURL(url);
    }
    ctx.check();
    return stage.framed ? stage : null;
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
      <ZoomToolbar onFit={fitStage ? () => fitStage.fit() : undefined} />
      {state.status === 'failed' ? (
        <ViewerFailure message={state.message} />
      ) : (
        <div className="model-viewer" data-testid="model-preview" ref={containerRef} />
      )}
    </div>
  );
}

export default ModelViewer;
