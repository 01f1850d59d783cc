/**
 * A failure whose text is meant for the person (a limit, a refused format).
 * Any other error a load throws is shown as the viewer's own failure text.
 */
export class ViewerError extends Error {
  override name = 'ViewerError';
}

/**
 * A document that opened but has nothing to show (no page, no slide, no content).
 * Shown as the viewer's empty state rather than a blank stage.
 */
export class EmptyDocument extends ViewerError {
  override name = 'EmptyDocument';
}

/** The text a failed load shows: a `ViewerError`'s own words, else the fallback. */
export function failureText(error: unknown, fallback: string): string {
  return error instanceof ViewerError ? error.message : fallback;
}

/** Thrown into a load that was superseded; never shown. */
export function isAbort(error: unknown): boolean {
  return error instanceof DOMException && error.name === 'AbortError';
}

export function throwIfAborted(signal: AbortSignal): void {
  if (signal.aborted) throw new DOMException('superseded', 'AbortError');
}
