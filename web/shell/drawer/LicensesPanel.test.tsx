import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LicensesPanel, TEXT_LICENSES_UNAVAILABLE } from './LicensesPanel';

describe('LicensesPanel', () => {
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it('shows the list the build wrote', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => new Response('# 开源许可\n\n## jszip 3.10.2\n', { headers: { 'content-type': 'application/octet-stream' } })));
    render(<LicensesPanel />);
    expect((await screen.findByText('jszip 3.10.2')).className).toBe('legal-h');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    ['the fetch fails', () => Promise.reject(new TypeError('Load failed'))],
    ['the file is missing', async () => new Response('not found', { status: 404 })],
    ['the store answers with the entry document', async () => new Response('<!doctype html><title>晴川文阅</title>', { headers: { 'content-type': 'text/html' } })],
    ['the file is empty', async () => new Response('  \n')],
  ])('says so when %s', async (_what, answer) => {
    vi.stubGlobal('fetch', vi.fn(answer));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    render(<LicensesPanel />);
    expect((await screen.findByRole('alert')).textContent).toBe(TEXT_LICENSES_UNAVAILABLE);
    expect(screen.queryByText('正在加载…')).toBeNull();
  });
});
