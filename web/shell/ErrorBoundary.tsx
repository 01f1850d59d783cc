import { Component, type ReactNode } from 'react';

interface Props {
  onBroken?: () => void;
  children: ReactNode;
}

interface State {
  failed: boolean;
}

export const TEXT_VIEWER_CRASHED = '该文件预览失败：查看器渲染出错，已拦截以避免整页白屏。可重试或换用其他文件。';

/** Keeps a faulty viewer from blanking the whole page. */
export class ViewerErrorBoundary extends Component<Props, State> {
  state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  componentDidCatch(error: unknown): void {
    console.error('viewer 渲染失败：', error);
    this.props.onBroken?.();
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="error-panel" data-testid="viewer-crashed">
        <p role="alert">{TEXT_VIEWER_CRASHED}</p>
        <button type="button" onClick={() => this.setState({ failed: false })}>
          重试
        </button>
      </div>
    );
  }
}
