/** Entry names that are comic pages. */
export const PAGE_PATTERN = /\.(png|jpe?g|webp|gif|bmp|avif)$/i;
export const MAX_COMIC_PAGES = 2000;
/** By declared and by extracted size. */
export const MAX_PAGE_BYTES = 64 * 1024 * 1024;
export const MAX_PAGE_PIXELS = 100_000_000;

// Runs of digits compare by value, so page2 precedes page10; letter case does not decide order.
const collator = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });

export function naturalCompare(a: string, b: string): number {
  return collator.compare(a, b);
}

/** The page entries among `entries`, in reading order; names are compared whole, folders included. */
export function comicPages<E extends { name: string; dir: boolean }>(entries: Iterable<E>): E[] {
  const pages: E[] = [];
  for (const entry of entries) {
    if (!entry.dir && PAGE_PATTERN.test(entry.name)) pages.push(entry);
  }
  return pages.sort((a, b) => naturalCompare(a.name, b.name));
}
