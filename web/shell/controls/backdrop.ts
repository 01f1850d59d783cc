/** The shell's current backdrop, or "dark" outside the shell. Reads context, so call it like a hook. */
export { useCurrentBackdrop as currentBackdrop } from '../contexts';
