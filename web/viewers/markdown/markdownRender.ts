// Markdown (CommonMark with GitHub's tables, task lists, strikethrough and
// autolinks) turned into a sanitised fragment of the page: markdown-it writes
// the HTML, the shared sanitiser cleans it, and the fence leaves nothing that
// could run or fetch: pictures only from inline data (others become their alt
// text), web and mail links only, through the page's external-link handling.
import MarkdownIt from 'markdown-it';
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

// Raw HTML is let through to the sanitiser, which decides what of it stays.
const writer = new MarkdownIt({ html: true, linkify: true });

/** The HTML of a document, and whether its source carries raw HTML of its own. */
export function markdownHtml(source: string): { html: string; raw: boolean } {
  const env = {};
  const tokens = writer.parse(source, env);
  const raw = tokens.some((t) => t.type === 'html_block' || t.children?.some((c) => c.type === 'html_inline'));
  return { html: writer.renderer.render(tokens, writer.options, env), raw };
}

/**
 * The document as a fragment. With raw HTML in the source, all of it goes through the
 * sanitiser. Without, the writer's own output is markup it escaped and whose link
 * targets it checked, so it is only parsed (inert, in a template); the fence below
 * applies to both.
 */
function parsed(source: string): DocumentFragment {
  const { html, raw } = markdownHtml(source);
  if (raw) return sanitizeDocHtml(html);
  const template = document.createElement('template');
  template.innerHTML = html;
  return template.content;
}

const TASK = /^\[([ xX])\]\s/;

/** GitHub's task list items: "[ ] " or "[x] " at the start of an item becomes a checkbox that cannot be changed. */
function taskLists(root: DocumentFragment): void {
  for (const li of Array.from(root.querySelectorAll('li'))) {
    const holder = li.firstElementChild?.localName === 'p' && li.firstChild === li.firstElementChild ? li.firstElementChild : li;
    const first = holder.firstChild;
    if (!first || first.nodeType !== Node.TEXT_NODE) continue;
    const m = TASK.exec(first.textContent ?? '');
    if (!m) continue;
    first.textContent = (first.textContent ?? '').slice(m[0].length);
    const box = li.ownerDocument.createElement('input');
    box.type = 'checkbox';
    box.disabled = true;
    box.checked = m[1] !== ' ';
    box.className = 'task-list-item-checkbox';
    holder.insertBefore(box, first);
    li.classList.add('task-list-item');
  }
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

/** A code block's language from its fence's info word ("language-js"), lower-cased. */
function languageOf(code: Element): string | null {
  return /(?:^|\s)language-([\w+#.-]+)/.exec(code.getAttribute('class') ?? '')?.[1]?.toLowerCase() ?? null;
}

/**
 * Highlights the code blocks below `root` a few at a time, between frames, once the
 * document is on screen; the returned function stops it (the viewer unmounted).
 */
export function highlightLater(root: ParentNode, sliceMs = 8): () => void {
  const blocks = Array.from(root.querySelectorAll('pre > code'));
  let budget = HIGHLIGHT_BUDGET_CHARS;
  let next = 0;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const step = () => {
    const until = performance.now() + sliceMs;
    while (next < blocks.length && performance.now() < until) {
      const code = blocks[next++];
      const text = code.textContent ?? '';
      const language = languageOf(code);
      if (text.length > budget || (!language && text.length > GUESS_MAX_CHARS)) continue;
      budget -= text.length;
      const markup = highlightCode(text, language);
      if (markup === null) continue;
      // The highlighter's own markup (spans with classes around escaped text), parsed inert.
      const template = document.createElement('template');
      template.innerHTML = markup;
      code.replaceChildren(template.content);
      code.classList.add('hljs');
    }
    if (next < blocks.length) timer = setTimeout(step, 0);
  };
  timer = setTimeout(step, 0);
  return () => clearTimeout(timer);
}

/** Top-level blocks per section: sections away from the view are skipped by layout (content-visibility). */
export const BLOCKS_PER_SECTION = 40;
/** Documents shorter than this are laid out whole (everything of theirs is in the page's text at once). */
export const SECTIONED_FROM_CHARS = 256 * 1024;

/** Groups the document's top-level blocks into sections, so a long document lays out only near the view. */
export function sectioned(fragment: DocumentFragment, per = BLOCKS_PER_SECTION): DocumentFragment {
  const nodes = Array.from(fragment.childNodes);
  if (nodes.length <= per) return fragment;
  const out = document.createDocumentFragment();
  for (let i = 0; i < nodes.length; i += per) {
    const section = document.createElement('div');
    section.className = 'md-section';
    section.append(...nodes.slice(i, i + per));
    out.append(section);
  }
  return out;
}

/** The rendered document, ready to be put into the page. */
export function renderMarkdown(source: string): DocumentFragment {
  const fragment = parsed(source);
  fenceMarkdown(fragment);
  taskLists(fragment);
  return source.length >= SECTIONED_FROM_CHARS ? sectioned(fragment) : fragment;
}
