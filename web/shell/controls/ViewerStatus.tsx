import type { ReactNode } from 'react';

/** A viewer's failure sentence, announced as an alert. */
export function ViewerFailure({ message }: { message: string }): ReactNode {
  return (
    <div className="viewer-error" role="alert">
      {message}
    </div>
  );
}

/** A document with nothing to show (no page, no slide, no content): said in place of a blank stage. */
export function ViewerEmpty({ message }: { message: string }): ReactNode {
  return (
    <div className="viewer-empty" role="alert" data-testid="viewer-empty">
      {message}
    </div>
  );
}

/** The one-line loading state: a turning ring and the text. */
export function ViewerLoading({ text, className, testId }: { text: string; className?: string; testId?: string }): ReactNode {
  return (
    <div className={className ? `viewer-loading ${className}` : 'viewer-loading'} data-testid={testId}>
      <span className="viewer-loading-ring" aria-hidden="true" />
      {text}
    </div>
  );
}
