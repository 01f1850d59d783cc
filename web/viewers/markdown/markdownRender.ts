// Markdown (CommonMark with GitHub's tables, task lists, strikethrough and
// autolinks) turned into a sanitised fragment of the page: micromark writes the
// HTML, the shared sanitiser cleans it, and the fence leaves nothing that could
// run or fetch: pictures only from inline data (others become their alt text),
// web and mail links only, through the page's external-link handling.
import { micromark } from 'micromark';
import { gfm, gfmHtml } from 'micromark-extension-gfm';
import { dropFetchingAttributes, fenceLinks, type LinkRule } from '../common/documentFence';
import { highlightCode } from '../common/highlight';
import { sanitizeDocHtml } from '../common/htmlSanitizer';

/** In-document anchors stay; web and mail links open outside the page; everything else keeps only its text. */
export const MARKDOWN_LINKS: LinkRule = { inDocument: true, outside: 'new-context', dropEmpty: true };

/** Characters of code highlighted per document; blocks past it stay plain text. */
export const HIGHLIGHT_BUDGET_CHARS = 200_000;
/** A block without a language is guessed at only up to this length (guessing tries every grammar). */
const GUESS_MAX_CHARS = 5_000;

const DATA_IMAGE = /^data:image\/(png|jpeg|gif|webp|bmp);/i;
const OUTSIDE = /^(https?:|mailto:)/i;

export function markdownHtml(source: string): string {
  // Raw HTML and every URL scheme are let through here (so data: pictures survive): the
  // sanitiser and the fence below decide what stays.
  return micromark(source, { allowDangerousHtml: true, allowDangerousProtocol: true, extensions: [gfm()], htmlExtensions: [gfmHtml()] });
}

/** The picture's alt text in its place, so a reader sees what the picture was. */
function altText(img: Element): Element {
  const span = img.ownerDocument.createElement('span');
  span.className = 'md-image-alt';
  span.textContent = img.getAttribute('alt') || '[图片]';
  const src = img.getAttribute('src');
  if (src && !src.startsWith('data:')) span.title = `未加载的图片：${src.slice(0, 200)}`;
  return span;
}

export function fenceMarkdown(root: DocumentFragment): void {
  for (const img of Array.from(root.querySelectorAll('img'))) {
    if (!DATA_IMAGE.test(img.getAttribute('src') ?? '')) img.replaceWith(altText(img));
  }
  // Anything else that would fetch (media, frames) leaves with its source.
  for (const el of Array.from(root.querySelectorAll('[src]'))) if (el.localName !== 'img') el.remove();
  for (const el of Array.from(root.querySelectorAll('audio, video, picture, source, track, link, meta'))) el.remove();
  dropFetchingAttributes(root);
  // Inline styles could fetch through url(); Markdown's own output has none.
  for (const el of Array.from(root.querySelectorAll('[style]'))) el.removeAttribute('style');
  fenceLinks(root, MARKDOWN_LINKS);
  for (const a of Array.from(root.querySelectorAll('a[href]'))) {
    const href = (a.getAttribute('href') ?? '').trim();
    if (!href.startsWith('#') && !OUTSIDE.test(href)) {
      // A relative link names a file beside this one, which the page cannot open.
      a.removeAttribute('href');
      a.removeAttribute('target');
      a.removeAttribute('rel');
    }
  }
  for (const input of Array.from(root.querySelectorAll('input'))) {
    if (input.getAttribute('type') !== 'checkbox') input.remove();
    else input.setAttribute('disabled', '');
  }
}

function highlightBlocks(root: DocumentFragment): void {
  let budget = HIGHLIGHT_BUDGET_CHARS;
  for (const code of Array.from(root.querySelectorAll('pre > code'))) {
    const text = code.textContent ?? '';
    if (text.length > budget) continue;
    const language = /(?:^|\s)language-([\w+#.-]+)/.exec(code.getAttribute('class') ?? '')?.[1]?.toLowerCase() ?? null;
    if (!language && text.length > GUESS_MAX_CHARS) continue;
    budget -= text.length;
    const markup = highlightCode(text, language);
    if (markup === null) continue;
    // The highlighter's own markup, which escapes the code's characters; cleaned once more all the same.
    const clean = sanitizeDocHtml(markup);
    code.replaceChildren(clean);
    code.classList.add('hljs');
  }
}

/** The rendered document, ready to be put into the page. */
export function renderMarkdown(source: string): DocumentFragment {
  const fragment = sanitizeDocHtml(markdownHtml(source));
  fenceMarkdown(fragment);
  highlightBlocks(fragment);
  return fragment;
}
