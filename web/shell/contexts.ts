import { createContext, useContext, type ReactNode } from 'react';

export type Backdrop = 'light' | 'dark';

export interface BackdropState {
  backdrop: Backdrop;
  toggle: () => void;
}

/** Provided by the shell; absent when a viewer is mounted on its own. */
export const BackdropContext = createContext<BackdropState | null>(null);

/** The shell's full-screen toggle button while a file is open, else null. */
export const FullscreenControlContext = createContext<ReactNode>(null);

export function useBackdropContext(): BackdropState | null {
  return useContext(BackdropContext);
}

/** The shell's current backdrop; viewers outside the shell paint on dark. */
export function useCurrentBackdrop(): Backdrop {
  return useContext(BackdropContext)?.backdrop ?? 'dark';
}

export function useFullscreenControl(): ReactNode {
  return useContext(FullscreenControlContext);
}
