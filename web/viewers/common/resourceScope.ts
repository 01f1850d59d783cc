/**
 * Everything one load of a viewer holds that outlives the render: object URLs,
 * workers, open documents. Disposing the scope releases all of it once, in
 * reverse order of acquisition; anything added afterwards is released at once.
 */
export class ResourceScope {
  private disposers: Array<() => void> = [];
  private closed = false;

  get disposed(): boolean {
    return this.closed;
  }

  /** Registers a release step; runs it at once when the scope is already gone. */
  add(dispose: () => void): void {
    if (this.closed) {
      safely(dispose);
      return;
    }
    this.disposers.push(dispose);
  }

  /** An object URL for `blob`, revoked with the scope. */
  objectUrl(blob: Blob): string {
    const url = URL.createObjectURL(blob);
    this.add(() => URL.revokeObjectURL(url));
    return url;
  }

  /** A worker ended with the scope. */
  worker<W extends Pick<Worker, 'terminate'>>(worker: W): W {
    this.add(() => worker.terminate());
    return worker;
  }

  dispose(): void {
    if (this.closed) return;
    this.closed = true;
    const steps = this.disposers.reverse();
    this.disposers = [];
    for (const step of steps) safely(step);
  }
}

function safely(step: () => void): void {
  try {
    step();
  } catch (error) {
    console.error('[ResourceScope]', error);
  }
}
