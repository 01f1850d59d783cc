import { afterEach, describe, expect, it, vi } from 'vitest';
import { checkForUpdate, resetUpdateCheck, TEXT_MANIFEST_UNAVAILABLE } from './update';

function host(invoke: (cmd: string) => Promise<unknown>) {
  const spy = vi.fn(invoke);
  window.__VELARIX_HOST__ = { invoke: spy, listen: () => () => {} };
  return spy;
}

describe('checkForUpdate', () => {
  afterEach(() => {
    delete window.__VELARIX_HOST__;
    resetUpdateCheck();
  });

  it('is unsupported in the browser build', async () => {
    expect(await checkForUpdate()).toEqual({ status: 'unsupported' });
  });

  it('shares one check until a forced one', async () => {
    const invoke = host(() => Promise.resolve(null));
    const a = checkForUpdate();
    const b = checkForUpdate();
    expect(a).toBe(b);
    expect(await a).toEqual({ status: 'up-to-date', version: '1.0.0' });
    expect(invoke).toHaveBeenCalledTimes(1);
    await checkForUpdate({ force: true });
    expect(invoke).toHaveBeenCalledTimes(2);
  });

  it('offers an install that restarts afterwards', async () => {
    const invoke = host((cmd) => Promise.resolve(cmd === 'update_check' ? { version: '1.1.0', notes: 'n' } : null));
    const result = await checkForUpdate();
    expect(result.status).toBe('update-available');
    if (result.status !== 'update-available') return;
    expect(result.update.version).toBe('1.1.0');
    await result.update.install?.();
    expect(invoke.mock.calls.map((c) => c[0])).toEqual(['update_check', 'update_install', 'restart']);
  });

  it.each([
    ['relative URL without a base', TEXT_MANIFEST_UNAVAILABLE],
    ['Invalid URL', TEXT_MANIFEST_UNAVAILABLE],
    ['no url configured', TEXT_MANIFEST_UNAVAILABLE],
    ['Could not resolve host', 'Could not resolve host'],
  ])('a failure "%s" reads "%s"', async (text, message) => {
    host(() => Promise.reject(new Error(text)));
    expect(await checkForUpdate()).toEqual({ status: 'error', message });
  });

  it.each([
    ['update_not_configured', 'no-channel'],
    ['update_by_package_manager', 'package-manager'],
  ])('the answer "%s" says the build does not update itself (%s)', async (text, reason) => {
    host(() => Promise.reject(new Error(text)));
    expect(await checkForUpdate()).toEqual({ status: 'not-self-updating', reason });
  });
});
