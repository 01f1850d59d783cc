import { cleanup, render } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { expectEmptyOnce } from '../../../src/testing/viewerTesting';
import { ImageViewer } from '../ImageViewer';
import { CDR_MESSAGES } from './convertCdr';

// The converter itself runs in the end-to-end test; here it answers with no page at all.
vi.mock('./convertCdr', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./convertCdr')>()),
  convertCdr: async () => [],
}));

afterEach(cleanup);

it('a drawing the converter turns into no page shows the empty state, not a failure to retry', async () => {
  const onBroken = vi.fn();
  const { container } = render(<ImageViewer file={new File(['RIFF'], 'blank.cdr')} onBroken={onBroken} />);
  await expectEmptyOnce(CDR_MESSAGES.empty, onBroken);
  expect(container.querySelector('[data-testid=image-preview], .viewer-error')).toBeNull();
});
