import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { LegalMarkdown } from './LegalMarkdown';

const html = (source: string) =>
  renderToStaticMarkup(<LegalMarkdown source={source} />).replace(/^<div class="legal-md">|<\/div>$/g, '');

describe('LegalMarkdown', () => {
  it.each([
    ['# Title\n## Sub\n### Small\n###### Tiny', '<h3 class="legal-h">Title</h3><h3 class="legal-h">Sub</h3><h4 class="legal-h">Small</h4><h4 class="legal-h">Tiny</h4>'],
    ['#NoSpace', '<p class="legal-p">#NoSpace</p>'],
    ['one\ntwo  \n\nthree', '<p class="legal-p">one two</p><p class="legal-p">three</p>'],
    ['line\r\nnext', '<p class="legal-p">line next</p>'],
    ['- a\n* b\n+ c', '<ul class="legal-ul"><li>a</li><li>b</li><li>c</li></ul>'],
    ['1. a\n2. b', '<ol class="legal-ol"><li>a</li><li>b</li></ol>'],
    ['> q1\n>\n> q2', '<blockquote class="legal-quote"><p>q1</p><p>q2</p></blockquote>'],
    ['---\n***\n___', '<hr class="legal-hr"/><hr class="legal-hr"/><hr class="legal-hr"/>'],
    ['```\n**not bold** <b>\n```', '<pre class="legal-pre">**not bold** &lt;b&gt;</pre>'],
    ['```\nunclosed', '<pre class="legal-pre">unclosed</pre>'],
    [
      '| A | **B** |\n|:--|--:|\n| 1 | `2` |\n| 3 |',
      '<table class="legal-table"><thead><tr><th>A</th><th><strong>B</strong></th></tr></thead><tbody><tr><td>1</td><td><code>2</code></td></tr><tr><td>3</td></tr></tbody></table>',
    ],
    // Without its separator row a table is a paragraph.
    ['| A | B |\n| 1 | 2 |', '<p class="legal-p">| A | B | | 1 | 2 |</p>'],
    // A paragraph ends where a list starts.
    ['text\n- item', '<p class="legal-p">text</p><ul class="legal-ul"><li>item</li></ul>'],
    // Link targets never show; markup stays text.
    ['see [the policy](https://example.org/p) now <img src=x onerror=alert(1)>', '<p class="legal-p">see the policy now &lt;img src=x onerror=alert(1)&gt;</p>'],
    // No nesting: the inner markers of bold stay plain.
    ['**a `b` c** and `**d**`', '<p class="legal-p"><strong>a `b` c</strong> and <code>**d**</code></p>'],
    ['** alone', '<p class="legal-p">** alone</p>'],
  ])('%j', (source, expected) => {
    expect(html(source)).toBe(expected);
  });
});
