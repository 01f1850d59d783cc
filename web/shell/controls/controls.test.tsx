import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BackdropContext, FullscreenControlContext, type Backdrop } from '../contexts';
import { DocZoomStage, HScrollBar, PanZoomController, ViewerNotice, ZoomToolbar } from './index';

afterEach(cleanup);

function ShellBackdrop({ initial, children }: { initial: Backdrop; children: ReactNode }) {
  const [backdrop, setBackdrop] = useState<Backdrop>(initial);
  const toggle = () => setBackdrop((b) => (b === 'dark' ? 'light' : 'dark'));
  return <BackdropContext.Provider value={{ backdrop, toggle }}>{children}</BackdropContext.Provider>;
}

describe('ZoomToolbar', () => {
  it('renders nothing outside the shell without a fit action or extra content', () => {
    const { container } = render(<ZoomToolbar />);
    expect(container.innerHTML).toBe('');
  });

  it('shows the fit button with its label and calls the action', () => {
    const onFit = vi.fn();
    render(<ZoomToolbar onFit={onFit} fitLabel="适配宽度" />);
    fireEvent.click(screen.getByRole('button', { name: '适配宽度' }));
    expect(onFit).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('button', { name: '适配宽度' }).textContent).toBe('适配宽度');
  });

  it('uses the default fit label', () => {
    render(<ZoomToolbar onFit={() => {}} />);
    expect(screen.getByRole('button', { name: '适配屏幕' })).toBeTruthy();
  });

  it('flips the shell backdrop and relabels the toggle', () => {
    const { container } = render(
      <ShellBackdrop initial="dark">
        <ZoomToolbar />
      </ShellBackdrop>,
    );
    const toggle = screen.getByRole('button', { name: '切换底色' });
    expect(container.querySelector('.zoom-toolbar')).not.toBeNull();
    expect(toggle.className).toBe('bg-toggle');
    expect(toggle.getAttribute('title')).toBe('切换底色（白/黑）');
    expect(toggle.textContent).toBe('切到白底');
    fireEvent.click(toggle);
    expect(toggle.textContent).toBe('切到黑底');
    fireEvent.click(toggle);
    expect(toggle.textContent).toBe('切到白底');
  });

  it('ends with the full-screen control unless extra content takes its place', () => {
    const control = (
      <button type="button" className="immersive-toggle">
        全屏
      </button>
    );
    const { container, rerender } = render(
      <FullscreenControlContext.Provider value={control}>
        <ZoomToolbar onFit={() => {}} />
      </FullscreenControlContext.Provider>,
    );
    const names = () => Array.from(container.querySelectorAll('.zoom-toolbar > *'), (el) => el.textContent);
    expect(names()).toEqual(['适配屏幕', '全屏']);

    rerender(
      <FullscreenControlContext.Provider value={control}>
        <ZoomToolbar onFit={() => {}} extra={<span>第 1 页</span>} />
      </FullscreenControlContext.Provider>,
    );
    expect(names()).toEqual(['适配屏幕', '第 1 页']);
  });

  it('shows the full-screen control on its own', () => {
    const { container } = render(
      <FullscreenControlContext.Provider value={<button type="button">全屏</button>}>
        <ZoomToolbar />
      </FullscreenControlContext.Provider>,
    );
    expect(container.querySelector('.zoom-toolbar')?.textContent).toBe('全屏');
  });
});

describe('ViewerNotice', () => {
  it('is a status row with the text span first and the action after it', () => {
    render(
      <ViewerNotice testId="big-file" action={<button className="viewer-notice-action">加载完整文件</button>}>
        文件较大
      </ViewerNotice>,
    );
    const row = screen.getByTestId('big-file');
    expect(row.getAttribute('role')).toBe('status');
    expect(row.className).toBe('viewer-notice');
    expect(Array.from(row.children, (el) => el.className)).toEqual(['viewer-notice-text', 'viewer-notice-action']);
    expect(row.children[0].textContent).toBe('文件较大');
  });

  it('marks the info tone', () => {
    render(<ViewerNotice tone="info">提示</ViewerNotice>);
    expect(screen.getByRole('status').className).toBe('viewer-notice viewer-notice--info');
  });
});

function Stage({ initial = 1, contentKey, onScale }: { initial?: number; contentKey?: string; onScale?: (s: number) => void }) {
  const [scale, setScale] = useState(initial);
  const set = (s: number) => {
    onScale?.(s);
    setScale(s);
  };
  return (
    <DocZoomStage scale={scale} setScale={set} contentKey={contentKey}>
      <div>page</div>
    </DocZoomStage>
  );
}

const docZoom = () => screen.getByTestId('doc-scroll-content').style.getPropertyValue('--doc-zoom');

function withNarrowScreen(narrow: boolean) {
  const original = window.matchMedia;
  window.matchMedia = (query: string) =>
    ({
      matches: narrow && query === '(max-width: 768px)',
      media: query,
      onchange: null,
      addEventListener: () => {},
      removeEventListener: () => {},
      addListener: () => {},
      removeListener: () => {},
      dispatchEvent: () => false,
    }) as MediaQueryList;
  return () => {
    window.matchMedia = original;
  };
}

describe('DocZoomStage', () => {
  it('lays out the stage: toolbar, scroll container with scaled content', () => {
    const { container } = render(<Stage initial={1.5} />);
    const stage = container.firstElementChild as HTMLElement;
    expect(stage.className).toBe('doc-scroll-stage');
    expect(Array.from(stage.children, (el) => el.className)).toEqual(['zoom-toolbar', 'doc-scroll']);
    expect(screen.getByTestId('doc-scroll').className).toBe('doc-scroll');
    expect(docZoom()).toBe('1.5');
    expect(screen.getByTestId('doc-scroll-content').textContent).toBe('page');
  });

  it('zooms one rounded step per Ctrl or Cmd wheel event and cancels the page zoom', () => {
    render(<Stage />);
    const scroller = screen.getByTestId('doc-scroll');
    expect(fireEvent.wheel(scroller, { deltaY: -100, ctrlKey: true })).toBe(false);
    expect(docZoom()).toBe('1.25');
    fireEvent.wheel(scroller, { deltaY: -100, metaKey: true });
    expect(docZoom()).toBe('1.55');
    fireEvent.wheel(scroller, { deltaY: 100, ctrlKey: true });
    expect(docZoom()).toBe('1.25');
  });

  it('leaves a plain wheel to scroll', () => {
    const onScale = vi.fn();
    render(<Stage onScale={onScale} />);
    expect(fireEvent.wheel(screen.getByTestId('doc-scroll'), { deltaY: -100 })).toBe(true);
    expect(onScale).not.toHaveBeenCalled();
    expect(docZoom()).toBe('1');
  });

  it('stays at 0.5 on a wide screen when wheeling down', () => {
    const onScale = vi.fn();
    render(<Stage initial={0.5} onScale={onScale} />);
    fireEvent.wheel(screen.getByTestId('doc-scroll'), { deltaY: 100, ctrlKey: true });
    expect(onScale).not.toHaveBeenCalled();
    expect(docZoom()).toBe('0.5');
  });

  it('goes below 0.5 on a narrow screen', () => {
    const restore = withNarrowScreen(true);
    try {
      render(<Stage initial={0.5} />);
      fireEvent.wheel(screen.getByTestId('doc-scroll'), { deltaY: 100, ctrlKey: true });
      expect(docZoom()).toBe('0.4');
    } finally {
      restore();
    }
  });

  it('resets to 1 when the content key changes', () => {
    const { rerender } = render(<Stage contentKey="a.docx" />);
    const scroller = screen.getByTestId('doc-scroll');
    fireEvent.wheel(scroller, { deltaY: -100, ctrlKey: true });
    fireEvent.wheel(scroller, { deltaY: -100, ctrlKey: true });
    expect(docZoom()).toBe('1.55');
    rerender(<Stage contentKey="a.docx" />);
    expect(docZoom()).toBe('1.55');
    rerender(<Stage contentKey="b.docx" />);
    expect(docZoom()).toBe('1');
  });

  describe('with content twice as wide as the stage', () => {
    // jsdom has no layout: every element reports 800 px of client width and 1600 px of offset width.
    function withLayout() {
      const client = vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(800);
      const offset = vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(1600);
      return () => {
        client.mockRestore();
        offset.mockRestore();
      };
    }

    it('fits to 0.5 when Fit is pressed', () => {
      const restore = withLayout();
      try {
        render(<Stage />);
        fireEvent.click(screen.getByRole('button', { name: '适配屏幕' }));
        expect(docZoom()).toBe('0.5');
      } finally {
        restore();
      }
    });

    it('fits on open on a narrow screen, but not after the person zoomed', () => {
      const restore = withLayout();
      const restoreNarrow = withNarrowScreen(true);
      try {
        const { rerender } = render(<Stage contentKey="a.pptx" />);
        expect(docZoom()).toBe('0.5');
        fireEvent.wheel(screen.getByTestId('doc-scroll'), { deltaY: -100, ctrlKey: true });
        const zoomed = docZoom();
        expect(zoomed).not.toBe('0.5');
        rerender(<Stage contentKey="a.pptx" />);
        expect(docZoom()).toBe(zoomed);
      } finally {
        restoreNarrow();
        restore();
      }
    });

    it('leaves the scale alone on open on a wide screen', () => {
      const restore = withLayout();
      try {
        render(<Stage contentKey="a.pptx" />);
        expect(docZoom()).toBe('1');
      } finally {
        restore();
      }
    });

    it('fits by itself with auto-fit on', () => {
      const restore = withLayout();
      try {
        const Auto = () => {
          const [scale, setScale] = useState(1);
          return (
            <DocZoomStage scale={scale} setScale={setScale} autoFit>
              <div>page</div>
            </DocZoomStage>
          );
        };
        render(<Auto />);
        expect(docZoom()).toBe('0.5');
      } finally {
        restore();
      }
    });
  });

  it('stops listening to the wheel after unmount', () => {
    const onScale = vi.fn();
    const { unmount } = render(<Stage onScale={onScale} />);
    const scroller = screen.getByTestId('doc-scroll');
    unmount();
    fireEvent.wheel(scroller, { deltaY: -100, ctrlKey: true });
    expect(onScale).not.toHaveBeenCalled();
  });
});

function scrollBox(scrollWidth: number, clientWidth: number, scrollLeft = 0): HTMLDivElement {
  const el = document.createElement('div');
  Object.defineProperty(el, 'scrollWidth', { configurable: true, value: scrollWidth });
  Object.defineProperty(el, 'clientWidth', { configurable: true, value: clientWidth });
  el.scrollLeft = scrollLeft;
  document.body.appendChild(el);
  return el;
}

describe('HScrollBar', () => {
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it('shows a labelled horizontal scrollbar when the content overflows', () => {
    render(<HScrollBar container={scrollBox(1000, 500)} />);
    const bar = screen.getByRole('scrollbar', { name: '横向滚动条' });
    expect(bar.className).toBe('h-scrollbar');
    expect(bar.getAttribute('aria-orientation')).toBe('horizontal');
    expect(bar.getAttribute('aria-valuemin')).toBe('0');
    expect(bar.getAttribute('aria-valuemax')).toBe('100');
    expect(bar.getAttribute('aria-valuenow')).toBe('0');
    expect(bar.style.width).toBe('500px');
    expect(bar.style.height).toBe('10px');
    const thumb = bar.querySelector('.h-scrollbar-thumb') as HTMLElement;
    expect(thumb.style.width).toBe('250px');
  });

  it('follows the container scroll', () => {
    const box = scrollBox(1000, 500);
    render(<HScrollBar container={box} />);
    box.scrollLeft = 500;
    act(() => {
      box.dispatchEvent(new Event('scroll'));
    });
    const bar = screen.getByRole('scrollbar');
    expect(bar.getAttribute('aria-valuenow')).toBe('100');
    expect((bar.querySelector('.h-scrollbar-thumb') as HTMLElement).style.left).toBe('250px');
  });

  it.each([
    [501, 500],
    [500, 500],
  ])('stays hidden for scroll width %f in %f', (scrollWidth, clientWidth) => {
    render(<HScrollBar container={scrollBox(scrollWidth, clientWidth)} />);
    expect(screen.queryByRole('scrollbar')).toBeNull();
  });

  it('drops its listeners when the container changes or it unmounts', () => {
    const first = scrollBox(1000, 500);
    const second = scrollBox(1000, 500);
    const firstRemove = vi.spyOn(first, 'removeEventListener');
    const secondRemove = vi.spyOn(second, 'removeEventListener');
    const { rerender, unmount } = render(<HScrollBar container={first} />);
    rerender(<HScrollBar container={second} />);
    expect(firstRemove).toHaveBeenCalledWith('scroll', expect.any(Function));
    unmount();
    expect(secondRemove).toHaveBeenCalledWith('scroll', expect.any(Function));
  });
});

function PanStage({ width, height, onReady }: { width: number; height: number; onReady?: (c: ReturnType<typeof PanZoomController>) => void }) {
  const control = PanZoomController({ contentWidth: width, contentHeight: height });
  onReady?.(control);
  return (
    <div data-testid="viewport" ref={control.viewportRef} onDoubleClick={control.onDoubleClick}>
      <div data-testid="content" ref={control.contentRef} style={{ transform: control.transform }} data-scale={control.scale} />
    </div>
  );
}

describe('PanZoomController', () => {
  // jsdom has no layout: give every element an 800×600 client box.
  function withViewportSize() {
    const w = vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(800);
    const h = vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(600);
    return () => {
      w.mockRestore();
      h.mockRestore();
    };
  }

  it('has no transform and scale 1 before the viewport has a size', () => {
    render(<PanStage width={1600} height={600} />);
    expect(screen.getByTestId('content').style.transform).toBe('none');
    expect(screen.getByTestId('content').dataset.scale).toBe('1');
  });

  it('fits the content on first size, zooms on every wheel and stops at 64', () => {
    const restore = withViewportSize();
    try {
      render(<PanStage width={1600} height={600} />);
      const content = screen.getByTestId('content');
      expect(content.style.transform).toBe('translate(0px, 150px) scale(0.5)');

      const viewport = screen.getByTestId('viewport');
      expect(fireEvent.wheel(viewport, { deltaY: -1, clientX: 0, clientY: 0 })).toBe(false);
      expect(content.dataset.scale).toBe('0.625');

      for (let i = 0; i < 40; i++) fireEvent.wheel(viewport, { deltaY: -1, clientX: 0, clientY: 0 });
      expect(content.dataset.scale).toBe('64');
      const atMax = content.style.transform;
      fireEvent.wheel(viewport, { deltaY: -1, clientX: 300, clientY: 200 });
      expect(content.style.transform).toBe(atMax);

      // Double click on the empty viewport fits again.
      fireEvent.doubleClick(viewport);
      expect(content.style.transform).toBe('translate(0px, 150px) scale(0.5)');
    } finally {
      restore();
    }
  });
});
