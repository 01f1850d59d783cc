// The document model between the Word parser and the renderers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "officeart/picture.h"

namespace velarix::msdoc {

// A picture the page can show as it is (PNG, JPEG, GIF or BMP).
using Picture = officeart::Picture;

// An embedded file; `data` is empty when its contents cannot be extracted.
struct Attachment {
  std::string name;
  std::vector<uint8_t> data;
  bool placed = false;  // anchored in the text (otherwise listed at the end)
};

struct Run {
  std::string text;  // UTF-8; '\n' is a line break, '\t' a tab
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool inserted = false;
  bool deleted = false;
  bool superscript = false;
  bool subscript = false;
  bool small_caps = false;
  bool caps = false;
  uint16_t half_points = 0;     // font size; 0: inherit
  uint32_t color = 0xFFFFFFFF;  // 0xRRGGBB; 0xFFFFFFFF: automatic
  uint32_t highlight = 0xFFFFFFFF;
  std::string font;                  // font family name; empty: inherit
  std::string font_east;             // font for East Asian text; empty: inherit
  std::string link;                  // in-document target (a bookmark name); empty: not a link
  std::vector<std::string> anchors;  // bookmarks that start here
  int picture = -1;                  // index into Document::pictures: the run is that picture
  int attachment = -1;               // index into Document::attachments: the run names that file
  int note = -1;                     // index into Document::notes: the run is a note reference
};

struct Paragraph {
  std::vector<Run> runs;
  char align = 0;           // 0 left, 'c' centre, 'r' right, 'j' justified
  int32_t indent_left = 0;  // twips
  int32_t indent_right = 0;
  int32_t indent_first = 0;
  uint32_t space_before = 0;  // twips
  uint32_t space_after = 0;
  int heading = 0;         // 1-9 for heading styles, 0 otherwise
  std::string list_label;  // the computed number or bullet of a list paragraph
};

struct Row;

struct Block {
  enum class Kind { kParagraph, kPageBreak, kTable, kTextBox };
  Kind kind = Kind::kParagraph;
  Paragraph paragraph;         // kParagraph
  std::vector<Row> rows;       // kTable
  std::vector<Block> content;  // kTextBox
};

struct Cell {
  std::vector<Block> blocks;
};

struct Row {
  std::vector<Cell> cells;
};

// A footnote or endnote: its mark in the text and its own story.
struct Note {
  bool endnote = false;
  std::string label;  // "1", "2", … or the custom mark
  std::vector<Block> blocks;
};

struct Document {
  std::vector<Block> header;  // the first section's header story
  std::vector<Block> body;
  std::vector<Block> footer;
  std::vector<Note> notes;
  std::vector<Picture> pictures;
  std::vector<Attachment> attachments;
  bool truncated = false;  // the model budget ran out; the rest of the text is not shown
};

}  // namespace velarix::msdoc
