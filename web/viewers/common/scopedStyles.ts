// A document's own style sheets, confined to the element it is shown in.
// The text is parsed by the browser's CSS parser, then written out again rule by
// rule, each selector under the document's element: whatever a value smuggles in
// (a "}" that closes the rule early and opens one for `body`), the parser makes
// it a rule of its own, and that rule can then only match inside the document.
import { scrubCssUrls } from './documentFence';

/** The attribute that marks the element a document's styles are confined to. */
export const DOCUMENT_SCOPE_ATTRIBUTE = 'data-document-scope';
const SCOPE = `:where([${DOCUMENT_SCOPE_ATTRIBUTE}])`;

export type CssParser = (css: string) => CSSRuleList | null;

/** The browser's own parser, without applying the sheet anywhere; null where there is none. */
export const parseCss: CssParser = (css) => {
  const Sheet = globalThis.CSSStyleSheet as (typeof CSSStyleSheet & { prototype: { replaceSync?: unknown } }) | undefined;
  if (!Sheet || typeof Sheet.prototype.replaceSync !== 'function') return null;
  const sheet = new Sheet();
  sheet.replaceSync(css);
  return sheet.cssRules;
};

/** Splits a selector list at its top-level commas (not inside brackets, parentheses or strings). */
export function splitSelectorList(list: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let quote = '';
  let start = 0;
  for (let i = 0; i < list.length; i++) {
    const c = list[i];
    if (c === '\\') {
      i++;
    } else if (quote) {
      if (c === quote) quote = '';
    } else if (c === '"' || c === "'") {
      quote = c;
    } else if (c === '(' || c === '[') {
      depth++;
    } else if (c === ')' || c === ']') {
      depth--;
    } else if (c === ',' && depth === 0) {
      parts.push(list.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(list.slice(start));
  return parts.map((p) => p.trim()).filter(Boolean);
}

// CSSRule.type values; named constants are missing from some engines' globals.
const STYLE_RULE = 1;
const MEDIA_RULE = 4;
const FONT_FACE_RULE = 5;
const SUPPORTS_RULE = 12;

function rulesText(rules: CSSRuleList): string {
  let out = '';
  for (const rule of Array.from(rules)) {
    // Some parsers hand an unknown at-rule over as a style rule named after it.
    if (rule.type === STYLE_RULE && !(rule as CSSStyleRule).selectorText.startsWith('@')) {
      const style = rule as CSSStyleRule;
      const selectors = splitSelectorList(style.selectorText).map((s) => `${SCOPE} ${s}`);
      // Only the declarations: nested rules are left out.
      if (selectors.length) out += `${selectors.join(', ')} { ${scrubCssUrls(style.style.cssText)} }\n`;
    } else if (rule.type === MEDIA_RULE) {
      const media = rule as CSSMediaRule;
      out += `@media ${media.media.mediaText} {\n${rulesText(media.cssRules)}}\n`;
    } else if (rule.type === SUPPORTS_RULE) {
      const supports = rule as CSSSupportsRule;
      out += `@supports ${supports.conditionText} {\n${rulesText(supports.cssRules)}}\n`;
    } else if (rule.type === FONT_FACE_RULE) {
      // Embedded fonts: only sources from the page itself survive.
      out += `@font-face { ${scrubCssUrls((rule as CSSFontFaceRule).style.cssText)} }\n`;
    }
    // Anything else (imports, pages, keyframes, layers, properties) is global or fetches: dropped.
  }
  return out;
}

/**
 * The style sheet text with every rule confined to the element carrying
 * `DOCUMENT_SCOPE_ATTRIBUTE`; empty when no parser is available (no styles is safe).
 */
export function scopeStyleSheet(css: string, parse: CssParser = parseCss): string {
  let rules: CSSRuleList | null = null;
  try {
    rules = parse(css);
  } catch {
    rules = null;
  }
  return rules ? rulesText(rules) : '';
}

/** Confines every `<style>` element among `nodes` (and below them) in place. */
export function scopeStyleElements(nodes: readonly Node[], parse: CssParser = parseCss): void {
  for (const node of nodes) {
    if (!(node instanceof Element)) continue;
    const styles = node.localName === 'style' ? [node] : Array.from(node.querySelectorAll('style'));
    for (const style of styles) style.textContent = scopeStyleSheet(style.textContent ?? '', parse);
  }
}
