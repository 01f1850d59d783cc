import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { resetUpdateCheck, TEXT_MANIFEST_UNAVAILABLE, TEXT_NO_UPDATE_CHANNEL, TEXT_PACKAGE_UPDATES } from '../update';
import { UpdatePanel } from './UpdatePanel';

function hostAnswering(check: () => Promise<unknown>) {
  window.__VELARIX_HOST__ = { invoke: (cmd) => (cmd === 'update_check' ? check() : Promise.resolve(null)), listen: () => () => {} };
}

describe('UpdatePanel', () => {
  afterEach(() => {
    cleanup();
    delete window.__VELARIX_HOST__;
    resetUpdateCheck();
  });

  it.each([
    ['update_not_configured', TEXT_NO_UPDATE_CHANNEL],
    ['update_by_package_manager', TEXT_PACKAGE_UPDATES],
  ])('a build that does not update itself says so plainly (%s), with nothing to check again', async (answer, text) => {
    hostAnswering(() => Promise.reject(new Error(answer)));
    render(<UpdatePanel />);
    expect((await screen.findByText(text)).classList.contains('update-status')).toBe(true);
    expect(screen.getByRole('status').textContent).toBe(text);
    expect(screen.queryByRole('button')).toBeNull();
    expect(screen.queryByText(TEXT_MANIFEST_UNAVAILABLE, { exact: false })).toBeNull();
  });

  it('a build with a channel keeps its check button and status line', async () => {
    hostAnswering(() => Promise.resolve(null));
    render(<UpdatePanel />);
    expect((await screen.findByText('已是最新版本（v1.0.0）')).classList.contains('update-status')).toBe(true);
    expect((screen.getByRole('button', { name: '检查更新' }) as HTMLButtonElement).disabled).toBe(false);
  });
});
