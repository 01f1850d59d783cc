/** Longest we wait for highlighting before showing the text plain for good. */
export const HIGHLIGHT_BUDGET_MS = 20000;

export interface HighlightJob {
  /** Resolves with the markup, or null when highlighting gave up. */
  result: Promise<string | null>;
  cancel: () => void;
}

/** Highlights in a worker with a time budget; without workers, in place. */
export function startHighlight(text: string, budgetMs = HIGHLIGHT_BUDGET_MS): HighlightJob {
  if (typeof Worker === 'undefined') {
    return { result: import('./highlight').then((m) => m.highlightAuto(text)), cancel: () => {} };
  }
  const worker = new Worker(new URL('./highlight.worker.ts', import.meta.url), { type: 'module' });
  let timer: ReturnType<typeof setTimeout> | undefined;
  let settle: (markup: string | null) => void = () => {};
  const result = new Promise<string | null>((resolve) => {
    settle = resolve;
  });
  const stop = (markup: string | null) => {
    clearTimeout(timer);
    worker.terminate();
    settle(markup);
  };
  worker.onmessage = (event: MessageEvent<string>) => stop(event.data);
  worker.onerror = () => stop(null);
  timer = setTimeout(() => stop(null), budgetMs);
  worker.postMessage(text);
  return { result, cancel: () => stop(null) };
}
