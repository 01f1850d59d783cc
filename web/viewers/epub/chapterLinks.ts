// Links inside a chapter frame. The book library follows in-book links through
// an onclick of its own on every `a[href]`; everything else must go nowhere:
// an SVG link with only `xlink:href` would otherwise navigate the chapter frame
// itself (to the program's own page), and a fault in the library's handler must
// not escape as an uncaught error.
const SVG_NS = 'http://www.w3.org/2000/svg';
const XLINK_NS = 'http://www.w3.org/1999/xlink';

export interface ChapterContents {
  document?: Document | null;
  /** The library's pass that gives each `a[href]` its in-book click handler. */
  linksHandler?: () => void;
}

function guardClick(event: Event): void {
  const start = event.target as Element | null;
  const anchor = typeof start?.closest === 'function' ? start.closest('a, area') : null;
  if (!anchor) return;
  event.preventDefault();
  event.stopPropagation();
  const follow = (anchor as HTMLElement).onclick;
  if (!follow) return;
  try {
    follow.call(anchor as HTMLElement, event as PointerEvent);
  } catch (error) {
    console.warn('[EpubViewer] 链接处理失败', error);
  }
}

/** Gives SVG links the library's in-book handling and keeps every link from navigating the frame. */
export function fenceChapterLinks(contents: ChapterContents | null | undefined): void {
  const doc = contents?.document;
  if (!doc) return;
  let relink = false;
  for (const anchor of Array.from(doc.getElementsByTagNameNS(SVG_NS, 'a'))) {
    const legacy = anchor.getAttributeNS(XLINK_NS, 'href');
    if (legacy !== null && !anchor.hasAttribute('href')) {
      anchor.setAttribute('href', legacy);
      relink = true;
    }
  }
  if (relink) {
    try {
      contents?.linksHandler?.();
    } catch (error) {
      console.warn('[EpubViewer] 链接处理失败', error);
    }
  }
  doc.addEventListener('click', guardClick, true);
}
