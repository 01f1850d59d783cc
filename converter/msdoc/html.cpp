// Renders the document model as HTML (classes msdoc-*) or as plain text.
#include <iterator>
#include <string>

#include "msdoc/msdoc.h"

namespace velarix::msdoc {
namespace {

void AppendEscaped(std::string& out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\n':
        out += "<br>";
        break;
      default:
        out.push_back(c);
    }
  }
}

void RenderRunHtml(std::string& out, const Run& r) {
  struct Tag {
    bool on;
    const char* open;
    const char* close;
  };
  const Tag tags[] = {
      {r.inserted, "<ins class=\"msdoc-ins\">", "</ins>"},
      {r.deleted, "<del class=\"msdoc-del\">", "</del>"},
      {r.bold, "<b>", "</b>"},
      {r.italic, "<i>", "</i>"},
      {r.underline, "<u>", "</u>"},
      {r.strike, "<s>", "</s>"},
  };
  for (const Tag& t : tags) {
    if (t.on) out += t.open;
  }
  AppendEscaped(out, r.text);
  for (auto it = std::rbegin(tags); it != std::rend(tags); ++it) {
    if (it->on) out += it->close;
  }
}

void RenderBlocksHtml(std::string& out, const std::vector<Block>& blocks) {
  for (const Block& b : blocks) {
    switch (b.kind) {
      case Block::Kind::kParagraph:
        out += "<p class=\"msdoc-paragraph\">";
        for (const Run& r : b.paragraph.runs) RenderRunHtml(out, r);
        out += "</p>\n";
        break;
      case Block::Kind::kPageBreak:
        out += "<hr class=\"msdoc-page-break\">\n";
        break;
      case Block::Kind::kTable:
        out += "<table class=\"msdoc-table\"><tbody>\n";
        for (const Row& row : b.rows) {
          out += "<tr>";
          for (const Cell& cell : row.cells) {
            out += "<td class=\"msdoc-cell\">";
            RenderBlocksHtml(out, cell.blocks);
            out += "</td>";
          }
          out += "</tr>\n";
        }
        out += "</tbody></table>\n";
        break;
    }
  }
}

void RenderBlocksText(std::string& out, const std::vector<Block>& blocks) {
  for (const Block& b : blocks) {
    switch (b.kind) {
      case Block::Kind::kParagraph:
        for (const Run& r : b.paragraph.runs) out += r.text;
        out += '\n';
        break;
      case Block::Kind::kPageBreak:
        out += '\f';
        out += '\n';
        break;
      case Block::Kind::kTable:
        for (const Row& row : b.rows) {
          for (size_t i = 0; i < row.cells.size(); ++i) {
            if (i) out += '\t';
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
  std::string out = "<div class=\"msdoc-root\">\n";
  RenderBlocksHtml(out, doc.body);
  out += "</div>\n";
  return out;
}

std::string DefaultCss() {
  return ".msdoc-root{font-family:\"Times New Roman\",serif;}\n"
         ".msdoc-paragraph{margin:0 0 0.5em;min-height:1em;white-space:pre-wrap;}\n"
         ".msdoc-table{border-collapse:collapse;}\n"
         ".msdoc-cell{border:1px solid #999;padding:4px 8px;vertical-align:top;}\n"
         ".msdoc-page-break{border:none;border-top:1px dashed #999;margin:16px 0;}\n"
         ".msdoc-ins{color:#1a7f37;text-decoration:underline;}\n"
         ".msdoc-del{color:#cf222e;text-decoration:line-through;}\n";
}

std::string RenderText(const Document& doc) {
  std::string out;
  RenderBlocksText(out, doc.body);
  return out;
}

}  // namespace velarix::msdoc
