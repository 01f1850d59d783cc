/**
 * A failure whose text is meant for the person (a limit, a refused format).
 * Any other error a load throws is shown as the viewer's own failure text.
 */
export class ViewerError extends Error {
  override name = 'ViewerError';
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
