// The document model between the Word parser and the renderers.
#pragma once

#include <string>
#include <vector>

namespace velarix::msdoc {

struct Run {
  std::string text;  // UTF-8; '\n' is a line break, '\t' a tab
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool inserted = false;
  bool deleted = false;
};

struct Paragraph {
  std::vector<Run> runs;
};

struct Row;

struct Block {
  enum class Kind { kParagraph, kPageBreak, kTable };
  Kind kind = Kind::kParagraph;
  Paragraph paragraph;    // kParagraph
  std::vector<Row> rows;  // kTable
};

struct Cell {
  std::vector<Block> blocks;
};

struct Row {
  std::vector<Cell> cells;
};

struct Document {
  std::vector<Block> body;
};

}  // namespace velarix::msdoc
