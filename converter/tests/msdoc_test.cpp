/*
 * Tests the Word converter by building small files in memory and comparing what comes out of them.
 * Most cases describe a document with DocWriter, which lays it out as a compound file; the bytes
 * then go through ParseDocument and a text or HTML renderer, or the parsed blocks are inspected
 * directly. A failed parse reaches Text and Html comparisons as an "ERROR: " string, so the
 * mismatch shows the reason. Property runs count characters from the start of the text, each mark
 * being one, so changing a fixture's text means shifting the runs after it.
 */
#include "msdoc/msdoc.h"

#include <gtest/gtest.h>

#include <string>

#include "msdoc/properties.h"
#include "msdoc/text.h"
#include "tests/cfb_writer.h"
#include "tests/convert.h"
#include "tests/doc_writer.h"

namespace velarix::msdoc {
namespace {

using velarix::testing::CfbWriter;
using velarix::testing::DocWriter;

// Property modifiers used in fixtures.
const std::vector<uint8_t> kInTable = {0x16, 0x24, 1};
// Modifiers are a little-endian code followed by an operand: 0x16, 0x24, 1 is code 0x2416 with
// value 1. A row end keeps the in-table modifier and adds 0x2417.
const std::vector<uint8_t> kRowEnd = {0x16, 0x24, 1, 0x17, 0x24, 1};
// Code 0x6649 takes a four-byte operand, so the depth goes in the low byte and three zeros must
// follow it, or the modifiers in `more` would be read from the wrong offset.
std::vector<uint8_t> Depth(uint8_t d, std::vector<uint8_t> more = {}) {
  std::vector<uint8_t> g = {0x16, 0x24, 1, 0x49, 0x66, d, 0, 0, 0};
  g.insert(g.end(), more.begin(), more.end());
  return g;
}
// Inner cells and rows end in ordinary paragraph marks, so these modifiers, combined with
// Depth(2), are what make such a mark close a cell or a row.
const std::vector<uint8_t> kInnerCell = {0x4B, 0x24, 1};
const std::vector<uint8_t> kInnerRowEnd = {0x4B, 0x24, 1, 0x4C, 0x24, 1};

using velarix::testing::Html;
using velarix::testing::Text;
DocWriter OnePiece(std::u16string text) {
  DocWriter d;
  d.pieces = {{std::move(text), false}};
  return d;
}

// The first piece stores one byte per character and the second two, so offsets must be worked out
// per piece. "end" has no closing mark but still becomes the third paragraph.
TEST(Msdoc, ReadsEightBitAndUtf16Pieces) {
  DocWriter d;
  // 0x93/0x94 are curly quotes in Windows-1252, not C1 controls.
  d.pieces = {{u"Hello \x93world\x94\r", true}, {u"Привет 晴川\rend", false}};
  EXPECT_EQ(Text(d), "Hello \u201Cworld\u201D\nПривет 晴川\nend\n");
  auto doc = ParseDocument(d.Build());
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(doc->body.size(), 3u);
}

// Five characters cover "body" and its mark; the footnote text stays in the piece but lies outside
// the main story.
TEST(Msdoc, StopsAtCcpText) {
  DocWriter d = OnePiece(u"body\rfootnote\r");
  d.ccp_text_override = 5;
  EXPECT_EQ(Text(d), "body\n");
}

// Clearing table_1 changes both the header flag and the stream name, so looking for "1Table"
// regardless would find no table stream.
TEST(Msdoc, UsesZeroTableWhenFlagged) {
  DocWriter d = OnePiece(u"zero\r");
  d.table_1 = false;
  EXPECT_EQ(Text(d), "zero\n");
}

// The mapping is not plain Windows-1252: 0x80 and 0x8E stay as they are, where that code page has
// the euro sign and Ž.
TEST(Msdoc, DecodesCompressedBytes) {
  const std::pair<uint8_t, char16_t> cases[] = {
      {0x41, u'A'},   {0x80, 0x0080}, {0x82, 0x201A}, {0x85, 0x2026},
      {0x8E, 0x008E}, {0x8A, 0x0160}, {0x96, 0x2013}, {0x9F, 0x0178},
      {0x81, 0x0081}, {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF},
  };
  for (auto [byte, want] : cases) EXPECT_EQ(DecodeCompressed(byte), want) << int{byte};
}

struct FailureCase {
  const char* name;
  void (*damage)(DocWriter&);
  const char* expected;
};

// Each case damages the writer's settings before the file is built, and `expected` needs to be
// just a part of the error message.
TEST(Msdoc, RefusesBrokenOrEncryptedDocuments) {
  const FailureCase cases[] = {
      {"encrypted", [](DocWriter& d) { d.encrypted = true; }, "encrypted"},
      {"clx outside table", [](DocWriter& d) { d.clx_fc_override = 100000; },
       "outside the table stream"},
      {"no table stream", [](DocWriter& d) { d.write_table_stream = false; }, "no table stream"},
  };
  for (const FailureCase& c : cases) {
    DocWriter d = OnePiece(u"secret\r");
    c.damage(d);
    auto doc = ParseDocument(d.Build());
    ASSERT_FALSE(doc.ok()) << c.name;
    EXPECT_NE(doc.error().message.find(c.expected), std::string::npos)
        << c.name << ": " << doc.error().message;
  }
}

TEST(Msdoc, RefusesCompoundFileWithoutWordDocument) {
  CfbWriter w;
  w.AddStream("Workbook", std::string(100, 'x'));
  auto doc = ParseDocument(w.Build().bytes);
  ASSERT_FALSE(doc.ok());
  EXPECT_NE(doc.error().message.find("no WordDocument"), std::string::npos);
}

// 0x13 opens a field, 0x14 separates its instructions from its result and 0x15 closes it. Just the
// result is shown, so "today" disappears because its whole field sits inside the outer
// instructions. Literals are split after some escapes because a following "b" or "c" would be read
// as another hex digit.
TEST(Msdoc, SpecialCharactersAndFields) {
  const struct {
    const char* name;
    std::u16string in;
    std::string text;
  } cases[] = {
      {"field keeps result", u"See \x13 HYPERLINK \"http://x\" \x14site\x15 now\r",
       "See site now\n"},
      {"field without result",
       u"a\x13 PAGE \x15"
       u"b\r",
       "ab\n"},
      {"nested field in instructions", u"\x13 IF \x13 DATE \x14today\x15 = 1 \x14yes\x15!\r",
       "yes!\n"},
      {"nested field in result", u"\x13 A \x14x\x13 B \x14y\x15z\x15\r", "xyz\n"},
      {"unbalanced field end",
       u"a\x15"
       u"b\r",
       "ab\n"},
      {"anchors skipped",
       u"a\x01"
       u"b\x08"
       u"c\x02\r",
       "abc\n"},
      {"line break and tab",
       u"a\x0b"
       u"b\tc\r",
       "a\nb\tc\n"},
      {"non-breaking hyphen, optional hyphen", u"x\x1ey\x1fz\r", "x-yz\n"},
      {"page break", u"one\x0ctwo\r", "one\n\f\ntwo\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(OnePiece(c.in)), c.text) << c.name;
}

TEST(Msdoc, HtmlEscapesAndMarksPageBreaks) {
  const std::string html = Html(OnePiece(u"<b>&\"'\x0b\r\x0c\r"));
  EXPECT_EQ(html,
            "<div class=\"msdoc-root\">\n"
            "<p class=\"msdoc-paragraph\">&lt;b&gt;&amp;&quot;&#39;<br></p>\n"
            "<hr class=\"msdoc-page-break\">\n"
            "<p class=\"msdoc-paragraph\"></p>\n"
            "</div>\n");
}

TEST(Msdoc, TableRowsAndCellsFromParagraphProperties) {
  // Row 1: "a" | "b", row 2: "c" | "d", then a body paragraph.
  DocWriter d = OnePiece(
      u"a\x07"
      u"b\x07\x07"
      u"c\x07"
      u"d\x07\x07"
      u"after\r");
  // Positions 3 and 4 are both 0x07; only the row-end property on [4, 5) tells the end of the row
  // from the end of a cell.
  d.para_runs = {{0, 2, kInTable}, {2, 4, kInTable}, {4, 5, kRowEnd}, {5, 7, kInTable},
                 {7, 9, kInTable}, {9, 10, kRowEnd}, {10, 16, {}}};
  EXPECT_EQ(Html(d),
            "<div class=\"msdoc-root\">\n"
            "<table class=\"msdoc-table\"><tbody>\n"
            "<tr><td class=\"msdoc-cell\"><p class=\"msdoc-paragraph\">a</p>\n</td>"
            "<td class=\"msdoc-cell\"><p class=\"msdoc-paragraph\">b</p>\n</td></tr>\n"
            "<tr><td class=\"msdoc-cell\"><p class=\"msdoc-paragraph\">c</p>\n</td>"
            "<td class=\"msdoc-cell\"><p class=\"msdoc-paragraph\">d</p>\n</td></tr>\n"
            "</tbody></table>\n"
            "<p class=\"msdoc-paragraph\">after</p>\n"
            "</div>\n");
  EXPECT_EQ(Text(d), "a\tb\nc\td\nafter\n");
}

// Positions 6 to 10 hold the inner table: "x" and "y" with their marks, then a lone mark ending
// the inner row. The 0x07 at 11 closes the second outer cell and the one at 12 the outer row.
TEST(Msdoc, CellWithTwoParagraphsAndNestedTable) {
  // Outer cell 1: "p1", "p2"; outer cell 2 holds an inner 1x2 table ("x" | "y").
  DocWriter d = OnePiece(u"p1\rp2\x07x\ry\r\r\x07\x07");
  d.para_runs = {{0, 3, kInTable},
                 {3, 6, kInTable},
                 {6, 8, Depth(2, kInnerCell)},
                 {8, 10, Depth(2, kInnerCell)},
                 {10, 11, Depth(2, kInnerRowEnd)},
                 {11, 12, kInTable},
                 {12, 13, kRowEnd}};
  auto doc = ParseDocument(d.Build());
  ASSERT_TRUE(doc.ok()) << doc.error().message;
  ASSERT_EQ(doc->body.size(), 1u);
  const Block& outer = doc->body[0];
  ASSERT_EQ(outer.kind, Block::Kind::kTable);
  ASSERT_EQ(outer.rows.size(), 1u);
  ASSERT_EQ(outer.rows[0].cells.size(), 2u);
  EXPECT_EQ(outer.rows[0].cells[0].blocks.size(), 2u);
  const auto& cell2 = outer.rows[0].cells[1].blocks;
  ASSERT_EQ(cell2.size(), 2u);  // the inner table, then the cell's own (empty) mark paragraph
  ASSERT_EQ(cell2[0].kind, Block::Kind::kTable);
  ASSERT_EQ(cell2[0].rows.size(), 1u);
  EXPECT_EQ(cell2[0].rows[0].cells.size(), 2u);
}

// With no paragraph runs and no row-end mark, 0x07 alone has to make the cells, and the ordinary
// paragraph after them ends the row.
TEST(Msdoc, CellMarksWithoutPropertiesStillMakeCells) {
  auto doc = ParseDocument(OnePiece(u"a\x07"
                                    u"b\x07"
                                    u"after\r")
                               .Build());
  ASSERT_TRUE(doc.ok());
  ASSERT_EQ(doc->body.size(), 2u);
  ASSERT_EQ(doc->body[0].kind, Block::Kind::kTable);
  EXPECT_EQ(doc->body[0].rows[0].cells.size(), 2u);
}

TEST(Msdoc, CharacterRunsFromChpx) {
  DocWriter d = OnePiece(u"plain bold ital under\r");
  // The italic run starts at 10, on the space before "ital", so that space belongs inside the <i>
  // element. Its operand 0x81 inverts the style's value, which is off here.
  d.char_runs = {{0, 6, {}},
                 {6, 10, {0x35, 0x08, 1}},
                 {10, 15, {0x36, 0x08, 0x81}},
                 {15, 16, {}},
                 {16, 21, {0x3E, 0x2A, 1}},
                 {21, 22, {0x3C, 0x08, 1}}};  // hidden paragraph mark: still ends the paragraph
  EXPECT_EQ(Html(d),
            "<div class=\"msdoc-root\">\n<p class=\"msdoc-paragraph\">plain <b>bold</b><i> ital</i>"
            " <u>under</u></p>\n</div>\n");
}

// Runs name styles by their index in this list. "head" uses style 2, which gets bold through its
// base and adds italic; inverting bold on [2, 4) leaves "ad" italic only. Styles 4 and 5 are each
// other's base, so following bases has to stop, yet style 4 must keep its own underline.
TEST(Msdoc, StyleSheetFormattingAndToggles) {
  DocWriter d = OnePiece(u"head\rplain strong\rloop\r");
  d.styles = {
      {1, 0x0FFF, "Normal", {}},
      {1, 0, "Heading", {0x35, 0x08, 1}},
      {1, 1, "Sub", {0x36, 0x08, 1}},  // bold from its base, italic of its own
      {2, 0x0FFF, "Strong", {0x35, 0x08, 1}},
      {1, 5, "LoopA", {0x3E, 0x2A, 1}},  // bases that refer to each other
      {1, 4, "LoopB", {}},
  };
  d.para_runs = {{0, 5, {}, 2}, {5, 18, {}, 0}, {18, 23, {}, 4}};
  d.char_runs = {{0, 2, {}},
                 {2, 4, {0x35, 0x08, 0x81}},  // inverts the style's bold
                 {4, 11, {}},
                 {11, 17, {0x30, 0x4A, 3, 0}},  // character style "Strong"
                 {17, 23, {}}};
  EXPECT_EQ(Html(d),
            "<div class=\"msdoc-root\">\n"
            "<p class=\"msdoc-paragraph\"><b><i>he</i></b><i>ad</i></p>\n"
            "<p class=\"msdoc-paragraph\">plain <b>strong</b></p>\n"
            "<p class=\"msdoc-paragraph\"><u>loop</u></p>\n"
            "</div>\n");
}

// Hidden text is dropped from the output, while deleted text stays, wrapped in <del>.
TEST(Msdoc, HiddenAndRevisionMarks) {
  DocWriter d = OnePiece(u"keep gone new old\r");
  d.char_runs = {{0, 5, {}},
                 {5, 10, {0x3C, 0x08, 1}},
                 {10, 14, {0x01, 0x08, 1}},
                 {14, 17, {0x00, 0x08, 1}},
                 {17, 18, {}}};
  EXPECT_EQ(
      Html(d),
      "<div class=\"msdoc-root\">\n<p class=\"msdoc-paragraph\">keep <ins class=\"msdoc-ins\">"
      "new </ins><del class=\"msdoc-del\">old</del></p>\n</div>\n");
}

// The top three bits of a code give its operand size class: 0x4A4F >> 13 is 2, so two bytes
// follow. 0xD608 is also class 6 but has a two-byte count that is one more than the bytes after
// it. One wrong size would shift the codes read after it, so comparing the list of codes checks
// the sizes too.
TEST(Msdoc, SprmOperandSizes) {
  // One sprm of each operand size class, then a truncated one that must be ignored.
  const std::vector<uint8_t> g = {
      0x35, 0x08, 1,           // spra 0: 1 byte
      0x3E, 0x2A, 1,           // spra 1: 1 byte
      0x4F, 0x4A, 1, 2,        // spra 2: 2 bytes
      0x00, 0x68, 1, 2, 3, 4,  // spra 3: 4 bytes
      0x00, 0xC6, 2, 9, 9,     // spra 6: length byte + 2
      0x08, 0xD6, 3, 0, 7, 7,  // sprmTDefTable: cb = 3 -> 2 more bytes
      0x00, 0xE0, 1, 2, 3,     // spra 7: 3 bytes
      0x36, 0x08,              // truncated: no operand
  };
  std::vector<uint16_t> seen;
  ForEachSprm(g, [&](uint16_t sprm, Bytes) { seen.push_back(sprm); });
  EXPECT_EQ(seen, (std::vector<uint16_t>{0x0835, 0x2A3E, 0x4A4F, 0x6800, 0xC600, 0xD608, 0xE000}));
}

// The lost piece leaves nothing behind, not even an empty paragraph, and the piece after it is
// still read from its own offset.
TEST(Msdoc, PieceOutsideTheStreamGivesTheReadablePart) {
  DocWriter d;
  d.pieces = {{u"lost\r", false}, {u"readable\r", true}};
  d.piece_past_end = 0;
  EXPECT_EQ(Text(d), "readable\n");
}

// The header claims 0x7FFFFFFF characters, but the piece table describes nine, and the output ends
// with those.
TEST(Msdoc, TextLongerThanTheStreamIsCut) {
  DocWriter d = OnePiece(u"readable\r");
  d.ccp_text_override = 0x7FFFFFFF;
  EXPECT_EQ(Text(d), "readable\n");
}

// There is no expected result for a cut; the test fails by crashing. A step of 61 does not divide
// the 512-byte sector, so cuts land at varying places inside sectors. Each cut is copied to its
// own vector, so reading past it does not land in the rest of the file, and a document that still
// parses is rendered as well.
TEST(Msdoc, EveryTruncationFailsCleanly) {
  DocWriter d = OnePiece(
      u"a\x07"
      u"b\x07\x07"
      u"text\r");
  d.para_runs = {{0, 2, kInTable}, {2, 4, kInTable}, {4, 5, kRowEnd}, {5, 10, {}}};
  d.char_runs = {{0, 10, {0x35, 0x08, 1}}};
  const auto full = d.Build();
  for (size_t n = 0; n < full.size(); n += 61) {
    std::vector<uint8_t> cut(full.begin(), full.begin() + n);
    auto doc = ParseDocument(cut);
    if (doc.ok()) RenderHtml(*doc);
  }
}

}  // namespace
}  // namespace velarix::msdoc
