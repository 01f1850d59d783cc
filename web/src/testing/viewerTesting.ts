// What every viewer's tests need: files made in the test, a read held back
// until the test releases it, letting pending work settle, and the failure
// contract (the failure sentence in an alert, `onBroken` exactly once).
import { act, screen, waitFor } from '@testing-library/react';
import { expect, vi, type Mock } from 'vitest';

export type FileBody = Uint8Array | ArrayBuffer | string | readonly number[];

/** A file made in the test; `size` makes it claim another size without holding the bytes. */
export function makeFile(body: FileBody, name: string, { size }: { size?: number } = {}): File {
  const part: BlobPart =
    typeof body === 'string'
      ? body
      : body instanceof ArrayBuffer
        ? body
        : body instanceof Uint8Array
          ? body.slice().buffer
          : new Uint8Array(body).buffer;
  const file = new File([part], name);
  if (size !== undefined) Object.defineProperty(file, 'size', { value: size });
  return file;
}

/** Holds the file's read until `release` is called (for loads that end after an unmount or a new file). */
export function holdRead(file: File): { release(bytes: ArrayBuffer): Promise<void>; read: Mock } {
  let resolve!: (bytes: ArrayBuffer) => void;
  const pending = new Promise<ArrayBuffer>((r) => (resolve = r));
  const read = vi.fn(() => pending);
  Object.defineProperty(file, 'arrayBuffer', { value: read, configurable: true });
  return { release: (bytes) => act(async () => resolve(bytes)), read };
}

/** Lets promise chains and zero-delay timers started by a render run to their end. */
export function flush(rounds = 10): Promise<void> {
  return act(async () => {
    for (let i = 0; i < rounds; i++) await Promise.resolve();
    await new Promise((r) => setTimeout(r, 0));
  });
}

/** Waits for `ms` of real time inside act (for work that yields to the event loop). */
export function settle(ms: number): Promise<void> {
  return act(() => new Promise<void>((r) => setTimeout(r, ms)));
}

/** The failure contract: one alert carrying `text`, and `onBroken` called exactly once. */
export async function expectBrokenOnce(text: string, onBroken: Mock): Promise<void> {
  expect((await screen.findByRole('alert')).textContent).toBe(text);
  expect(onBroken).toHaveBeenCalledTimes(1);
}

/** The empty-document contract: the viewer's empty state carrying `text` in place of a blank stage, `onBroken` once. */
export async function expectEmptyOnce(text: string, onBroken: Mock): Promise<void> {
  const shown = await screen.findByRole('alert');
  expect([shown.className, shown.textContent]).toEqual(['viewer-empty', text]);
  expect(onBroken).toHaveBeenCalledTimes(1);
}

/** The element with `testId` once something has been drawn into it. */
export async function filled(testId: string): Promise<HTMLElement> {
  const el = screen.getByTestId(testId);
  await waitFor(() => expect(el.childElementCount).toBeGreaterThan(0));
  return el;
}
