import type { ReactNode } from 'react';

export type ViewerNoticeTone = 'warn' | 'info';

export interface ViewerNoticeProps {
  children: ReactNode;
  /** Usually a button with the class `viewer-notice-action`. */
  action?: ReactNode;
  tone?: ViewerNoticeTone;
  testId?: string;
}

export function ViewerNotice({ children, action, tone = 'warn', testId }: ViewerNoticeProps) {
  const className = tone === 'info' ? 'viewer-notice viewer-notice--info' : 'viewer-notice';
  return (
    <div className={className} role="status" data-testid={testId}>
      <span className="viewer-notice-text">{children}</span>
      {action}
    </div>
  );
}
