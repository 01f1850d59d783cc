// Renders the document model as HTML (classes msdoc-*) or as plain text.
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "common/fonts.h"
#include "common/markup.h"
#include "msdoc/msdoc.h"

namespace velarix::msdoc {
namespace {

// Every id and in-document target the markup derives from the document carries this prefix,
// so no bookmark can name a global of the page (an element's id becomes one).
constexpr std::string_view kBookmarkId = "msdoc-bookmark-";

// The mask keeps six hex digits, so the text and its terminator fill the 8-byte buffer exactly;
// 0x0000FF gives #0000ff.
std::string Hex(uint32_t rgb) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06x", rgb & 0xFFFFFF);
  return buf;
}

// Twips (1/1440 in) to CSS px (1/96 in).
std::string Px(int64_t twips) {
  char buf[24];
  // 1440 / 96 leaves 15 twips to the pixel: an indent of 720 becomes 48.0px.
  std::snprintf(buf, sizeof buf, "%.1fpx", static_cast<double>(twips) / 15.0);
  return buf;
}

// Lists the Latin font, then the East Asian one, then a single generic fallback. Returns an empty
// string when neither name survives cleaning, and RunStyle then writes no font-family, so the run
// inherits.
std::string FontFamilyCss(const Run& r) {
  std::string out;
  std::string_view generic;
  for (const std::string* raw : {&r.font, &r.font_east}) {
    const std::string name = CleanFontName(*raw);
    if (name.empty()) continue;
    // The quotes belong to the search text: without them Arial would count as already listed
    // inside 'Arial Black'.
    if (out.find('\'' + name + '\'') != std::string::npos) continue;
    if (!out.empty()) out += ',';
    out += '\'' + name + '\'';
    // The Latin font's family decides, unless the East Asian font has CJK stand-ins.
    // A font the reader lacks would otherwise fall to the browser's default (often sans);
    // the documents of this format mostly use serif faces.
    const std::string_view fb = FontFallback(name, "serif");
    if (generic.empty() || fb.find("CJK") != std::string_view::npos) generic = fb;
  }
  if (!out.empty() && !generic.empty()) {
    out += ',';
    out += generic;
  }
  return out;
}

// Unset values are left out so the page's own styles show through; an empty result lets RunHtml
// drop the span. Black is colour 0, so 0xFFFFFFFF marks the unset colour.
std::string RunStyle(const Run& r) {
  std::string s;
  if (r.half_points) {
    // 21 half-points give 10.5pt and 24 give 12pt.
    s += "font-size:" + std::to_string(r.half_points / 2) + (r.half_points % 2 ? ".5pt;" : "pt;");
  }
  if (r.color != 0xFFFFFFFF) s += "color:" + Hex(r.color) + ";";
  if (r.highlight != 0xFFFFFFFF) s += "background-color:" + Hex(r.highlight) + ";";
  const std::string family = FontFamilyCss(r);
  if (!family.empty()) s += "font-family:" + family + ";";
  if (r.small_caps) s += "font-variant:small-caps;";
  if (r.caps) s += "text-transform:uppercase;";
  return s;
}

std::string StyleSpan(const std::string& style) {
  std::string out = "<span style=\"";
  AppendEscaped(out, style, false);
  out += "\">";
  return out;
}

// Appends markup to out_ in reading order. Blocks is the recursive core: text boxes come back to
// it through Section, table cells directly, so the nesting depth of the model sets the depth of
// the call stack.
class HtmlWriter {
 public:
  explicit HtmlWriter(const Document& doc) : doc_(doc) {}

  std::string Render() {
    out_ = "<div class=\"msdoc-root\">\n";
    if (!doc_.header.empty()) Section("msdoc-header", doc_.header);
    Blocks(doc_.body);
    if (doc_.truncated) out_ += "<p class=\"msdoc-paragraph msdoc-truncated\">…</p>\n";
    if (!doc_.notes.empty()) Notes();
    if (!doc_.footer.empty()) Section("msdoc-footer", doc_.footer);
    Attachments();
    out_ += "</div>\n";
    return std::move(out_);
  }

 private:
  void Section(const char* cls, const std::vector<Block>& blocks) {
    out_ += "<div class=\"";
    out_ += cls;
    out_ += "\">\n";
    Blocks(blocks);
    out_ += "</div>\n";
  }

  void Notes() {
    out_ += "<div class=\"msdoc-notes\">\n";
    for (size_t i = 0; i < doc_.notes.size(); ++i) {
      // The id counts from 1 by position in doc_.notes, and RunHtml builds its href the same way;
      // change both together. Footnotes and endnotes share this count, so the number can differ
      // from a note's label.
      out_ += "<div class=\"msdoc-note\" id=\"msdoc-note-" + std::to_string(i + 1) + "\">\n";
      Blocks(doc_.notes[i].blocks);
      out_ += "</div>\n";
    }
    out_ += "</div>\n";
  }

  void Attachments() {
    bool any = false;
    for (size_t i = 0; i < doc_.attachments.size(); ++i) {
      if (doc_.attachments[i].placed) continue;
      // The title waits for the first unplaced attachment, so a document without one gets no empty
      // list.
      if (!any) {
        out_ +=
            "<div class=\"msdoc-attachments\"><h2 class=\"msdoc-attachments-title\">Embedded "
            "attachments</h2>\n<ul>\n";
        any = true;
      }
      out_ += "<li>";
      AttachmentSpan(i);
      out_ += "</li>\n";
    }
    if (any) out_ += "</ul></div>\n";
  }

  void AttachmentSpan(size_t i) {
    // The value is the 0-based index into doc_.attachments, the same whether the name stands in
    // the text or in the closing list.
    out_ += "<span class=\"msdoc-attachment\" data-msdoc-attachment=\"" + std::to_string(i) + "\">";
    AppendEscaped(out_, doc_.attachments[i].name, false);
    out_ += "</span>";
  }

  void Picture(const msdoc::Picture& p) {
    out_ += "<img class=\"msdoc-image\" alt=\"\" src=\"data:" + p.mime + ";base64,";
    AppendBase64(out_, p.data);
    out_ += '"';
    if (p.width_px && p.height_px) {
      out_ += " width=\"" + std::to_string(p.width_px) + "\" height=\"" +
              std::to_string(p.height_px) + '"';
    }
    out_ += '>';
  }

  void RunHtml(const Run& r) {
    // Anchors come before the empty-run test: the parser hangs leftover bookmarks on a run with no
    // text, and their targets must still exist.
    for (const std::string& a : r.anchors) {
      out_ += "<a class=\"msdoc-bookmark\" id=\"";
      out_ += kBookmarkId;
      AppendEscaped(out_, a, false);
      out_ += "\"></a>";
    }
    if (r.text.empty() && r.picture < 0 && r.attachment < 0) return;
    const std::string style = RunStyle(r);
    struct Tag {
      bool on;
      std::string open;
      const char* close;
    };
    std::string link_open;
    // A note reference wins over a link, because HTML does not allow one anchor element inside
    // another.
    if (r.note >= 0) {
      link_open =
          "<a class=\"msdoc-note-ref\" href=\"#msdoc-note-" + std::to_string(r.note + 1) + "\">";
    } else if (!r.link.empty()) {
      link_open = "<a class=\"msdoc-link\" href=\"#";
      // The id above uses the same prefix and escaping; a link finds its bookmark only while both
      // agree.
      link_open += kBookmarkId;
      AppendEscaped(link_open, r.link, false);
      link_open += "\">";
    }
    // Listed from outermost to innermost. The style span sits inside ins and del, so a run's own
    // colour overrides the colour those classes set.
    const Tag tags[] = {
        {!link_open.empty(), link_open, "</a>"},
        {r.inserted, "<ins class=\"msdoc-ins\">", "</ins>"},
        {r.deleted, "<del class=\"msdoc-del\">", "</del>"},
        {!style.empty(), StyleSpan(style), "</span>"},
        {r.bold, "<b>", "</b>"},
        {r.italic, "<i>", "</i>"},
        {r.underline, "<u>", "</u>"},
        {r.strike, "<s>", "</s>"},
        {r.superscript, "<sup>", "</sup>"},
        {r.subscript, "<sub>", "</sub>"},
    };
    for (const Tag& t : tags) {
      if (t.on) out_ += t.open;
    }
    // An index past the end falls through to the next branch and at last to the run's text.
    if (r.picture >= 0 && static_cast<size_t>(r.picture) < doc_.pictures.size()) {
      Picture(doc_.pictures[r.picture]);
    } else if (r.attachment >= 0 && static_cast<size_t>(r.attachment) < doc_.attachments.size()) {
      AttachmentSpan(r.attachment);
    } else {
      AppendEscaped(out_, r.text);
    }
    // Closed in reverse so the elements nest: bold then italic opens, italic then bold closes.
    for (auto it = std::rbegin(tags); it != std::rend(tags); ++it) {
      if (it->on) out_ += it->close;
    }
  }

  void ParagraphHtml(const Paragraph& p) {
    std::string style;
    if (p.align) {
      style += "text-align:";
      style += p.align == 'c' ? "center" : p.align == 'r' ? "right" : "justify";
      style += ';';
    }
    // Left and right indents count only when positive, but the first-line indent may be negative:
    // -360 gives -24.0px, a hanging first line.
    if (p.indent_left > 0) style += "margin-left:" + Px(p.indent_left) + ";";
    if (p.indent_right > 0) style += "margin-right:" + Px(p.indent_right) + ";";
    if (p.indent_first) style += "text-indent:" + Px(p.indent_first) + ";";
    if (p.space_before) style += "margin-top:" + Px(p.space_before) + ";";
    if (p.space_after) style += "margin-bottom:" + Px(p.space_after) + ";";
    out_ += "<p class=\"msdoc-paragraph";
    if (p.heading) {
      // This piece closes the class attribute and leaves aria-level open for the quote appended
      // next. A role can carry levels 7 to 9, for which HTML has no heading element.
      out_ += " msdoc-heading\" role=\"heading\" aria-level=\"" + std::to_string(p.heading);
    }
    out_ += '"';
    if (!style.empty()) {
      out_ += " style=\"";
      AppendEscaped(out_, style, false);
      out_ += '"';
    }
    out_ += '>';
    if (!p.list_label.empty()) {
      out_ += "<span class=\"msdoc-list-label\">";
      // The label brings any trailing tab or space from Lists::Next, so none is added here.
      AppendEscaped(out_, p.list_label);
      out_ += "</span>";
    }
    for (const Run& r : p.runs) RunHtml(r);
    out_ += "</p>\n";
  }

  void Blocks(const std::vector<Block>& blocks) {
    for (const Block& b : blocks) {
      switch (b.kind) {
        case Block::Kind::kParagraph:
          ParagraphHtml(b.paragraph);
          break;
        case Block::Kind::kPageBreak:
          out_ += "<hr class=\"msdoc-page-break\">\n";
          break;
        case Block::Kind::kTextBox:
          Section("msdoc-textbox", b.content);
          break;
        case Block::Kind::kTable:
          out_ += "<table class=\"msdoc-table\"><tbody>\n";
          for (const Row& row : b.rows) {
            out_ += "<tr>";
            for (const Cell& cell : row.cells) {
              out_ += "<td class=\"msdoc-cell\">";
              Blocks(cell.blocks);
              out_ += "</td>";
            }
            out_ += "</tr>\n";
          }
          out_ += "</tbody></table>\n";
          break;
      }
    }
  }

  const Document& doc_;
  std::string out_;
};

// Appends to out, so nested blocks follow on in order. Only labels and run text are used: a
// picture leaves no trace, while a note mark shows the label the parser stored as its text.
void RenderBlocksText(std::string& out, const std::vector<Block>& blocks) {
  for (const Block& b : blocks) {
    switch (b.kind) {
      case Block::Kind::kParagraph:
        out += b.paragraph.list_label;
        for (const Run& r : b.paragraph.runs) out += r.text;
        out += '\n';
        break;
      case Block::Kind::kPageBreak:
        out += '\f';
        out += '\n';
        break;
      case Block::Kind::kTextBox:
        RenderBlocksText(out, b.content);
        break;
      case Block::Kind::kTable:
        for (const Row& row : b.rows) {
          for (size_t i = 0; i < row.cells.size(); ++i) {
            if (i) out += '\t';
            // Each cell is built apart so its closing newlines can be cut without touching earlier
            // output. Newlines between its paragraphs stay, so a cell with two paragraphs spreads
            // its row over two lines.
            std::string cell;
            RenderBlocksText(cell, row.cells[i].blocks);
            while (!cell.empty() && cell.back() == '\n') cell.pop_back();
            out += cell;
          }
          out += '\n';
        }
        break;
    }
  }
}

}  // namespace

std::string RenderHtml(const Document& doc) {
  return HtmlWriter(doc).Render();
}

// Selectors must match the class names HtmlWriter writes. The pre-wrap rule keeps tabs and
// repeated spaces in runs, and min-height keeps an empty paragraph one line tall.
std::string DefaultCss() {
  return ".msdoc-root{font-family:\"Times New Roman\",\"Noto Serif CJK SC\",serif;}\n"
         ".msdoc-paragraph{margin:0 0 0.5em;min-height:1em;white-space:pre-wrap;}\n"
         ".msdoc-heading{font-weight:bold;}\n"
         ".msdoc-list-label{display:inline-block;min-width:1.5em;white-space:pre;}\n"
         ".msdoc-table{border-collapse:collapse;}\n"
         ".msdoc-cell{border:1px solid #999;padding:4px 8px;vertical-align:top;}\n"
         ".msdoc-cell>.msdoc-paragraph:last-child{margin-bottom:0;}\n"
         ".msdoc-page-break{border:none;border-top:1px dashed #999;margin:16px 0;}\n"
         ".msdoc-ins{color:#1a7f37;text-decoration:underline;}\n"
         ".msdoc-del{color:#cf222e;text-decoration:line-through;}\n"
         ".msdoc-link{color:#0b57d0;text-decoration:underline;}\n"
         ".msdoc-image{max-width:100%;height:auto;vertical-align:bottom;}\n"
         ".msdoc-textbox{border:1px solid #bbb;padding:4px 8px;margin:0 0 0.5em;}\n"
         ".msdoc-header,.msdoc-footer{color:#555;font-size:0.9em;}\n"
         ".msdoc-header{border-bottom:1px solid #ddd;margin-bottom:1em;}\n"
         ".msdoc-footer{border-top:1px solid #ddd;margin-top:1em;}\n"
         ".msdoc-notes{border-top:1px solid #ccc;margin-top:1.5em;padding-top:0.5em;"
         "font-size:0.9em;}\n"
         ".msdoc-attachments{margin-top:1.5em;}\n"
         ".msdoc-attachments-title{font-size:1.1em;margin:0 0 0.5em;}\n"
         ".msdoc-attachment{text-decoration:underline;}\n"
         ".msdoc-truncated{color:#777;}\n";
}

// Header, footer and attachment names are left out, and nothing marks a truncated document; note
// text follows the body.
std::string RenderText(const Document& doc) {
  std::string out;
  RenderBlocksText(out, doc.body);
  for (const Note& n : doc.notes) RenderBlocksText(out, n.blocks);
  return out;
}

}  // namespace velarix::msdoc
