import { useCallback, useRef } from 'react';

/** Stops a media element and lets go of its source, so its decoder is freed at once. */
export function releaseMedia(el: HTMLMediaElement | null): void {
  if (!el) return;
  try {
    el.pause();
    el.removeAttribute('src');
    el.load();
  } catch {
    // An element the page already tore down has nothing left to release.
  }
}

/** A ref for a media element that stops it when it leaves the page (another file, or the viewer closing). */
export function useReleasingMediaRef<T extends HTMLMediaElement>(): (el: T | null) => void {
  const current = useRef<T | null>(null);
  return useCallback((el: T | null) => {
    if (el === current.current) return;
    releaseMedia(current.current);
    current.current = el;
  }, []);
}
