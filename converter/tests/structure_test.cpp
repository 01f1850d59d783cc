// Document structure beyond plain text: links and bookmarks, notes, lists, stories,
// formatting, and the model budget.
#include <gtest/gtest.h>

#include <string>

#include "msdoc/lists.h"
#include "msdoc/msdoc.h"
#include "tests/byte_writer.h"
#include "tests/convert.h"
#include "tests/doc_writer.h"
#include "tests/hostile_docs.h"

namespace velarix::msdoc {
namespace {

using velarix::testing::DocWriter;

using namespace velarix::testing::fib_pair;
using velarix::testing::ListDefinition;
using velarix::testing::ListOverrides;
using velarix::testing::Plc;
using velarix::testing::Put16;
using velarix::testing::Put32;

// The leading 0xFFFF announces 16-bit characters, and the third word says that no extra bytes
// follow each string. Strings carry a length and no terminator. Their order matters, since
// bookmarks refer to names by index.
std::vector<uint8_t> StringTable(const std::vector<std::u16string>& names) {
  std::vector<uint8_t> v;
  Put16(v, 0xFFFF);
  Put16(v, static_cast<uint16_t>(names.size()));
  Put16(v, 0);
  for (const auto& n : names) {
    Put16(v, static_cast<uint16_t>(n.size()));
    for (char16_t c : n) Put16(v, c);
  }
  return v;
}

// Marks characters [b, e) as special (pictures, note marks).
DocWriter::PropRun Special(uint32_t b, uint32_t e) {
  // The property code 0x0855, low byte first, with operand 1. Without it the character 0x02 would
  // not count as a note mark.
  return {b, e, {0x55, 0x08, 1}};
}

using velarix::testing::Html;
using velarix::testing::Text;
bool Has(const std::string& s, const std::string& part) {
  return s.find(part) != std::string::npos;
}

// In the texts, 0x13 opens a field, 0x14 separates its code from its result and 0x15 closes it.
// Only bookmark targets become links; a web address leaves just the result text. A hex escape
// takes in all hex digits after it, so a result that starts with a digit or a to f needs a split
// literal.
TEST(Structure, HyperlinksAndBookmarks) {
  const struct {
    const char* name;
    std::u16string text;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"web address is text",
       u"\x13 HYPERLINK \"https://example.com/\" \x14site\x15\r",
       {">site<"},
       {"<a ", "example.com"}},
      {"bookmark target stays a link",
       u"\x13 HYPERLINK \\l \"Intro\" \x14go\x15\r",
       {"<a class=\"msdoc-link\" href=\"#msdoc-bookmark-Intro\">go</a>"},
       {}},
      {"address and bookmark together: the bookmark",
       u"\x13 HYPERLINK \"http://x/\" \\l \"Intro\" \x14go\x15\r",
       {"href=\"#msdoc-bookmark-Intro\""},
       {"http://x"}},
      {"cross reference with \\h",
       u"\x13 REF Intro \\h \x14see\x15\r",
       {"href=\"#msdoc-bookmark-Intro\">see"},
       {}},
      {"cross reference without \\h",
       u"\x13 REF Intro \x14see\x15\r",
       {">see<"},
       {"<a class=\"msdoc-link\""}},
      {"quotes in the name are escaped",
       u"\x13 HYPERLINK \\l \"a'b<\" \x14q\x15\r",
       {"href=\"#msdoc-bookmark-a&#39;b&lt;\""},
       {}},
      {"code without result shows nothing",
       u"\x13 HYPERLINK \\l \"Intro\" \x15x\r",
       {">x<"},
       {"href"}},
      {"javascript address is text",
       u"\x13 HYPERLINK \"javascript:alert(1)\" \x14js\x15\r",
       {">js<"},
       {"javascript", "<a "}},
  };
  // Each case gets a fresh writer, so nothing carries over. The `absent` strings matter as much as
  // the others: an address must not surface anywhere in the page, attributes included.
  for (const auto& c : cases) {
    DocWriter d;
    d.pieces = {{c.text, false}};
    const std::string html = Html(d);
    for (const auto& p : c.present) EXPECT_TRUE(Has(html, p)) << c.name << ": " << html;
    for (const auto& p : c.absent) EXPECT_FALSE(Has(html, p)) << c.name << ": " << html;
  }
}

TEST(Structure, BookmarkAnchorsSitWhereTheyStart) {
  DocWriter d;
  d.pieces = {{u"One\rTwo\r", false}};
  // Name 0, "second", starts at 4 and name 1, "first", at 0. The first number in each start entry
  // picks the matching end, 7 and 3. "Two" begins at 4 because "One" and its paragraph mark take
  // four characters.
  d.table_extras = {{kSttbfBkmk, StringTable({u"second", u"first"})},
                    // Out of order in the file: anchors still land at their positions.
                    {kPlcfBkf, Plc({4, 0, 8}, {{0, 0, 0, 0}, {1, 0, 0, 0}})},
                    {kPlcfBkl, Plc({7, 3, 8})}};
  const std::string html = Html(d);
  EXPECT_TRUE(Has(html,
                  "<p class=\"msdoc-paragraph\"><a class=\"msdoc-bookmark\" "
                  "id=\"msdoc-bookmark-first\"></a>One"))
      << html;
  EXPECT_TRUE(Has(html, "<a class=\"msdoc-bookmark\" id=\"msdoc-bookmark-second\"></a>Two"))
      << html;
}

// A bookmark never names a global of the page: its id, and every link to it, carry the
// converter's prefix, whatever the document calls it.
TEST(Structure, BookmarkIdsCannotNameGlobals) {
  DocWriter d;
  d.pieces = {{u"\x13 HYPERLINK \\l \"__VELARIX_HOST__\" \x14go\x15\rTarget\r", false}};
  // The link paragraph is 39 characters long, field marks and code included, so "Target" spans 39
  // to 45 and the text ends at 46. A name of another length moves all of these positions.
  d.table_extras = {{kSttbfBkmk, StringTable({u"__VELARIX_HOST__"})},
                    {kPlcfBkf, Plc({39, 46}, {{0, 0, 0, 0}})},
                    {kPlcfBkl, Plc({45, 46})}};
  const std::string html = Html(d);
  EXPECT_TRUE(Has(html, "id=\"msdoc-bookmark-__VELARIX_HOST__\"")) << html;
  EXPECT_TRUE(Has(html, "href=\"#msdoc-bookmark-__VELARIX_HOST__\"")) << html;
  EXPECT_FALSE(Has(html, "id=\"__VELARIX_HOST__\"")) << html;
  // Every id in the markup is one of the converter's own.
  for (size_t at = html.find(" id=\""); at != std::string::npos; at = html.find(" id=\"", at + 1)) {
    // The offset 5 skips the space, `id=` and the quote, leaving the six characters of the prefix
    // to compare.
    EXPECT_EQ(html.compare(at + 5, 6, "msdoc-"), 0) << html.substr(at, 40);
  }
}

TEST(Structure, FootnotesAndEndnotes) {
  DocWriter d;
  // Main text "A\x02 B\x02\r" (6), footnote "\x02 fn\r" (5), endnote "\x02 en\r" (5).
  d.pieces = {{u"A\x02 B\x02\r\x02 fn\r\x02 en\r", false}};
  // The stories follow each other in one text of 6 + 5 + 5 = 16 characters, and these counts are
  // all that separates them. The footnote starts at 6 and the endnote at 11.
  d.ccp_text_override = 6;
  d.ccp_ftn = 5;
  d.ccp_edn = 5;
  // Four marks are special: the references at 1 and 4, and the marks at 6 and 11 that open the
  // notes themselves.
  d.char_runs = {{0, 1, {}},    Special(1, 2), {2, 4, {}},      Special(4, 5), {5, 6, {}},
                 Special(6, 7), {7, 11, {}},   Special(11, 12), {12, 16, {}}};
  // References are positions in the main text, while note texts count from the start of their own
  // story. That is why both notes run from 0 to 5 though they lie at 6 and 11.
  d.table_extras = {{kPlcffndRef, Plc({1, 6}, {{1, 0}})},
                    {kPlcffndTxt, Plc({0, 5, 5})},
                    {kPlcfendRef, Plc({4, 6}, {{1, 0}})},
                    {kPlcfendTxt, Plc({0, 5, 5})}};
  const std::string html = Html(d);
  // Footnotes count in digits and endnotes in small roman numerals, each from one, while the
  // element ids run on across both kinds so that they stay unique.
  EXPECT_TRUE(Has(html, "A<a class=\"msdoc-note-ref\" href=\"#msdoc-note-1\"><sup>1</sup></a>"))
      << html;
  EXPECT_TRUE(Has(html, "B<a class=\"msdoc-note-ref\" href=\"#msdoc-note-2\"><sup>i</sup></a>"))
      << html;
  EXPECT_TRUE(Has(html,
                  "<div class=\"msdoc-note\" id=\"msdoc-note-1\">\n<p "
                  "class=\"msdoc-paragraph\"><sup>1</sup> fn</p>"))
      << html;
  EXPECT_TRUE(Has(html, "id=\"msdoc-note-2\">\n<p class=\"msdoc-paragraph\"><sup>i</sup> en</p>"))
      << html;
  EXPECT_EQ(Text(d), "A1 Bi\n1 fn\ni en\n");
}

TEST(Structure, HeaderAndFooterOfTheFirstSection) {
  DocWriter d;
  d.pieces = {{u"Body\rHead\rFoot\r\r", false}};
  d.ccp_text_override = 5;
  // Positions count from the start of the header story. Counting stories from 0, number 7 spans 0
  // to 5, "Head", and number 9 spans 5 to 10, "Foot". Equal neighbouring positions make a story
  // empty.
  d.ccp_hdd = 11;
  // Six separator stories, then even/odd header, even/odd footer, first header/footer.
  d.table_extras = {{kPlcfHdd, Plc({0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 10, 10, 10, 11})}};
  const std::string html = Html(d);
  const size_t head =
      html.find("<div class=\"msdoc-header\">\n<p class=\"msdoc-paragraph\">Head</p>");
  const size_t body = html.find(">Body<");
  const size_t foot =
      html.find("<div class=\"msdoc-footer\">\n<p class=\"msdoc-paragraph\">Foot</p>");
  // These are asserted because npos, the largest value, would make the comparisons below
  // misleading. A missing body needs no assertion: it would fail the second comparison.
  ASSERT_NE(head, std::string::npos) << html;
  ASSERT_NE(foot, std::string::npos) << html;
  EXPECT_LT(head, body);
  EXPECT_LT(body, foot);
}

TEST(Structure, TextBoxWithoutItsShapeFollowsTheText) {
  DocWriter d;
  d.pieces = {{u"Body\rIn the box\r\r", false}};
  d.ccp_text_override = 5;
  d.ccp_txbx = 12;
  // Each text box entry is 22 bytes with the shape id at byte 14. No shape in the document has id
  // 7, so the box has no place of its own. Its text takes 11 characters with the paragraph mark;
  // the last character closes the story.
  std::vector<uint8_t> ftxbxs(22, 0);
  ftxbxs[14] = 7;  // shape id
  d.table_extras = {{kPlcftxbxTxt, Plc({0, 11, 12}, {ftxbxs, std::vector<uint8_t>(22, 0)})}};
  const std::string html = Html(d);
  EXPECT_TRUE(
      Has(html,
          ">Body</p>\n<div class=\"msdoc-textbox\">\n<p class=\"msdoc-paragraph\">In the box</p>"))
      << html;
}

TEST(Lists, NumbersLevelsAndRestarts) {
  // In a level's text, characters such as 0x00 and 0x01 stand for the current number of that
  // level, so the second level shows "1.a)". The explicit lengths are needed because a plain
  // literal would end at the 0x00.
  const std::vector<uint8_t> lst = ListDefinition(42, {{0, std::u16string(u"\x00.", 2), 1},
                                                       {4, std::u16string(u"\x00.\x01)", 4), 1},
                                                       {2, u"(\x02)", 1},
                                                       {23, u"\xF0B7", 1}});
  const Bytes none;
  std::vector<uint8_t> table = lst;
  // The length covers the count and one 28-byte definition. The levels lie behind it, outside the
  // stated range, and Load has to read on to reach them.
  const FcLcb plf_lst{0, static_cast<uint32_t>(2 + 28)};
  const std::vector<uint8_t> lfo = ListOverrides({42, 42}, {{0, 10}});
  // The offset is the table's size before the insert below, so these two lines can't change
  // places.
  const FcLcb plf_lfo{static_cast<uint32_t>(table.size()), static_cast<uint32_t>(lfo.size())};
  table.insert(table.end(), lfo.begin(), lfo.end());
  Lists lists = Lists::Load(table, plf_lst, plf_lfo);
  ASSERT_EQ(lists.list_count(), 1u);
  // The steps share one set of counters, so their order matters. "2." sets the level below back to
  // a. Override 2 restarts the same list at 10, and override 1 then goes on with 11. Override 3
  // doesn't exist and 0 means no list, so both give an empty label.
  const struct {
    uint16_t ilfo;
    uint8_t ilvl;
    std::string label;
  } steps[] = {
      {1, 0, "1. "}, {1, 1, "1.a) "}, {1, 1, "1.b) "},   {1, 2, "(i) "}, {1, 2, "(ii) "},
      {1, 0, "2. "}, {1, 1, "2.a) "}, {1, 3, "\u2022 "}, {2, 0, "10. "}, {1, 0, "11. "},
      {3, 0, ""},    {0, 0, ""},      {1, 9, "\u2022 "},
  };
  for (const auto& s : steps) {
    // Next advances the counters, so it is called exactly once per step. The braces turn the level
    // into an int, as a uint8_t would print as a character.
    EXPECT_EQ(lists.Next(s.ilfo, s.ilvl), s.label) << s.ilfo << "/" << int{s.ilvl};
  }
}

TEST(Lists, DamagedTablesGiveNoLabels) {
  std::vector<uint8_t> lst = ListDefinition(1, {{0, std::u16string(u"\x00.", 2), 1}});
  const std::vector<uint8_t> lfo = ListOverrides({1});
  const struct {
    const char* name;
    // The cuts end inside the level's text and ten bytes into its header, after the count and the
    // 28-byte definition.
    size_t cut;  // list definition bytes kept
    uint32_t count;
  } cases[] = {{"level text cut", lst.size() - 2, 1},
               {"level header cut", 2 + 28 + 10, 1},
               {"huge count", lst.size(), 0xFFFF}};
  for (const auto& c : cases) {
    // Overrides first, so that the definitions end where the stream ends.
    std::vector<uint8_t> table = lfo;
    table.insert(table.end(), lst.begin(), lst.begin() + static_cast<long>(c.cut));
    // Overwrites the two-byte count at the start of the definitions. With 0xFFFF it claims far
    // more lists than the table holds.
    table[lfo.size()] = static_cast<uint8_t>(c.count);
    table[lfo.size() + 1] = static_cast<uint8_t>(c.count >> 8);
    const FcLcb plf_lst{static_cast<uint32_t>(lfo.size()),
                        static_cast<uint32_t>(std::min<size_t>(c.cut, 30))};
    const FcLcb plf_lfo{0, static_cast<uint32_t>(lfo.size())};
    Lists lists = Lists::Load(table, plf_lst, plf_lfo);
    // Both outcomes are accepted: the list is kept and counts correctly, or it is dropped and
    // gives no label. What may not happen is a label read from half a definition.
    if (lists.list_count() == 1) {
      EXPECT_EQ(lists.Next(1, 0), "1. ") << c.name;
    } else {
      EXPECT_EQ(lists.Next(1, 0), "") << c.name;
    }
  }
}

// Letters repeat instead of combining: 26 is Z, 27 is AA and 28 is BB. At 800 that would take 31
// letters, so digits are used, as they are for a roman 0 and for the unknown format 200. Formats
// 23 and 255 give no number. 12 checks that the teens take "th" and not "nd".
TEST(Lists, NumberFormats) {
  const struct {
    int32_t n;
    uint8_t nfc;
    const char* text;
  } cases[] = {{7, 0, "7"},   {1994, 1, "MCMXCIV"}, {4, 2, "iv"},  {0, 2, "0"},     {28, 3, "BB"},
               {1, 4, "a"},   {800, 4, "800"},      {1, 5, "1st"}, {12, 5, "12th"}, {23, 5, "23rd"},
               {3, 22, "03"}, {3, 23, ""},          {3, 255, ""},  {5, 200, "5"}};
  for (const auto& c : cases)
    EXPECT_EQ(FormatNumber(c.n, c.nfc), c.text) << c.n << "/" << int{c.nfc};
}

TEST(Structure, ListParagraphsShowTheirLabels) {
  DocWriter d;
  d.pieces = {{u"one\rtwo\rplain\r", false}};
  const std::vector<uint8_t> in_list = {0x0B, 0x46, 1, 0, 0x0A, 0x26, 0};  // ilfo 1, ilvl 0
  // The runs follow the paragraphs with their marks: 0 to 4, 4 to 8 and 8 to 14. The last has no
  // list property and so gets no label.
  d.para_runs = {{0, 4, in_list}, {4, 8, in_list}, {8, 14, {}}};
  // With 0 as the last argument the label ends in a tab, where the default in the Lists tests
  // above gives a space.
  d.table_extras = {{kPlfLst, ListDefinition(5, {{0, std::u16string(u"\x00.", 2), 1}}, 0)},
                    {kPlfLfo, ListOverrides({5})}};
  // The list levels follow the counted definitions; keep the pair's length to the header.
  EXPECT_EQ(Text(d), "1.\tone\n2.\ttwo\nplain\n");
  EXPECT_TRUE(Has(Html(d), "<span class=\"msdoc-list-label\">1.\t</span>one"));
}

TEST(Structure, ParagraphAndCharacterFormatting) {
  DocWriter d;
  d.pieces = {{u"Title\rbody\r", false}};
  // 0x02D0 is 720 twentieths of a point, that is 36 points, or 48 pixels at 96 to the inch.
  d.para_runs = {{0, 6, {0x61, 0x24, 1, 0x5E, 0x84, 0xD0, 0x02}},  // centred, left indent 720
                 {6, 11, {}}};
  std::vector<uint8_t> font_table;
  // Unlike StringTable, this table starts straight with its count. Each entry has a one-byte
  // length, 39 fixed bytes and then a zero-terminated name, so "Times New Roman" gives 39 + 30 + 2
  // = 71.
  Put16(font_table, 3);
  Put16(font_table, 0);
  for (std::u16string name : {std::u16string(u"Times New Roman"), std::u16string(u"宋体"),
                              std::u16string(u"Evil\";}x{url(a)")}) {
    std::vector<uint8_t> ffn(39, 0);
    for (char16_t c : name) Put16(ffn, c);
    Put16(ffn, 0);
    font_table.push_back(static_cast<uint8_t>(ffn.size()));
    font_table.insert(font_table.end(), ffn.begin(), ffn.end());
  }
  d.table_extras = {{kSttbfFfn, font_table}};
  // The size is in half points, so 28 means 14pt, and the font operands are indexes into the table
  // above. Western and East Asian text have separate fonts, and both end up in one font-family
  // list.
  d.char_runs = {
      // 14pt, red, Times + SimSun for East Asian text.
      {0, 6, {0x43, 0x4A, 28, 0, 0x70, 0x68, 0xFF, 0, 0, 0, 0x4F, 0x4A, 0, 0, 0x50, 0x4A, 1, 0}},
      {6, 11, {0x4F, 0x4A, 2, 0, 0x48, 0x2A, 1}},  // damaged name, superscript
  };
  const std::string html = Html(d);
  EXPECT_TRUE(Has(html, "style=\"text-align:center;margin-left:48.0px;\"")) << html;
  EXPECT_TRUE(Has(
      html,
      "<span style=\"font-size:14pt;color:#ff0000;font-family:&#39;Times New "
      "Roman&#39;,&#39;宋体&#39;,&#39;Songti SC&#39;,&#39;Noto Serif CJK SC&#39;,serif;\">Title"))
      << html;
  // The name loses its quote, brackets, braces and semicolon, which could otherwise end the
  // declaration and start another. The letters that remain are run together.
  EXPECT_TRUE(Has(html, "font-family:&#39;Evilxurla&#39;,serif;\"><sup>body</sup>")) << html;
  EXPECT_FALSE(Has(html, "url(")) << html;
}

TEST(Structure, ModelStaysWithinABudget) {
  // A stream of nothing but paragraph marks: the readable part, then a marker.
  DocWriter d;
  d.pieces = {{std::u16string(400000, u'\r'), true}};
  auto doc = ParseDocument(d.Build());
  ASSERT_TRUE(doc.ok());
  EXPECT_TRUE(doc->truncated);
  // The bounds are loose on purpose: the limit may be tuned without touching this test, as long as
  // parsing stops early and still keeps a useful part.
  EXPECT_LT(doc->body.size(), 400000u);
  EXPECT_GT(doc->body.size(), 20000u);
  EXPECT_TRUE(Has(RenderHtml(*doc), "msdoc-truncated"));
}

// Moves on by one character after a match, so overlapping matches count as well: "aa" occurs twice
// in "aaa".
size_t Count(const std::string& s, const std::string& part) {
  size_t n = 0;
  for (size_t at = s.find(part); at != std::string::npos; at = s.find(part, at + 1)) ++n;
  return n;
}

TEST(Structure, NoteTextsThatGoBackOrLeaveTheirStoryAreRefused) {
  // Main text "A·B·C·\r" (7), footnote story "one\rtwo\r" (8), then text of no note.
  const struct {
    const char* name;
    std::vector<uint32_t> texts;  // the footnote text table
    std::string shown;
  } cases[] = {
      {"in order", {0, 4, 8, 8}, "A1B2C3\none\ntwo\n"},
      {"third goes back over the first", {0, 8, 0, 4}, "A1B2C3\none\ntwo\n"},
      {"second reaches past the story", {0, 4, 15, 15}, "A1B2C3\none\n"},
  };
  // In the second case the first note takes 0 to 8, both lines; the next range runs backwards and
  // the third covers letters already shown, so both stay empty. In the third case 4 to 15 passes
  // the story's 8 characters. The references keep their numbers in the main text either way.
  for (const auto& c : cases) {
    DocWriter d;
    // The literal is split because B and C are hex digits: joined up, the escape before them would
    // take them in and give another character.
    d.pieces = {
        {u"A\x02"
         u"B\x02"
         u"C\x02\rone\rtwo\rhidden\r",
         false}};
    d.ccp_text_override = 7;
    d.ccp_ftn = 8;
    // Puts "hidden" in the header story, right behind the footnotes, where a note range that runs
    // too far would pick it up and show it.
    d.ccp_hdd = 7;
    d.char_runs = {{0, 1, {}}, Special(1, 2), {2, 3, {}}, Special(3, 4),
                   {4, 5, {}}, Special(5, 6), {6, 22, {}}};
    d.table_extras = {{kPlcffndRef, Plc({1, 3, 5, 7}, {{1, 0}, {1, 0}, {1, 0}})},
                      {kPlcffndTxt, Plc(c.texts)}};
    EXPECT_EQ(Text(d), c.shown) << c.name;
  }
}

TEST(Structure, TextBoxesThatGoBackAreRefused) {
  DocWriter d;
  d.pieces = {{u"Body\rIn the box\r\r", false}};
  d.ccp_text_override = 5;
  d.ccp_txbx = 12;
  std::vector<uint8_t> first(22, 0), second(22, 0);
  first[14] = 7;  // shape ids
  second[14] = 8;
  // The first box takes 0 to 11, the next range runs back to 0, and the third would cover 0 to 11
  // again. The two outer entries have different shape ids, so the repeat can't be dismissed as the
  // same box.
  d.table_extras = {
      {kPlcftxbxTxt, Plc({0, 11, 0, 11}, {first, std::vector<uint8_t>(22, 0), second})}};
  EXPECT_EQ(Count(Html(d), ">In the box<"), 1u);
}

TEST(Structure, HostileTablesStayWithinTheBudget) {
  using velarix::testing::LongListLabels;
  using velarix::testing::RepeatedNoteText;
  // Without one budget for the whole document these grow to megabytes: every other note
  // walks the same 8000 characters, or each of 4000 empty paragraphs carries a label of
  // about 2000 letters.
  const struct {
    const char* name;
    DocWriter doc;
    std::string start;  // what the conversion still shows first
  } cases[] = {
      {"notes over the same letters", RepeatedNoteText(2000, 8000, true),
       "id=\"msdoc-note-1\">\n<p class=\"msdoc-paragraph\">abcdefghijklmnopqrstuvwxyzabc"},
      {"empty paragraphs with long labels", LongListLabels(4000),
       "<p class=\"msdoc-paragraph\"><span class=\"msdoc-list-label\">ZZZZZZZZZZZZZZZZZZZZ"},
  };
  for (const auto& c : cases) {
    // Built once, so that the failure message can set the size of the page against the size of the
    // file it came from.
    const std::vector<uint8_t> file = c.doc.Build();
    auto doc = ParseDocument(file);
    ASSERT_TRUE(doc.ok()) << c.name;
    const std::string html = RenderHtml(*doc);
    // The limit of 1 MiB applies to the finished page and not to the model, since labels and
    // repeated notes grow while the page is written out.
    EXPECT_LT(html.size(), size_t{1} << 20) << c.name << " from " << file.size() << " bytes";
    EXPECT_TRUE(Has(html, c.start)) << c.name;
    // The story is shown once, not once per note.
    EXPECT_LE(Count(html, "abcdefghijklmnopqrstuvwxyz"), 8000u / 26 + 1) << c.name;
  }
  // The second case again, now for the flag and the visible marker: hitting the budget through
  // labels must be reported just as running out of paragraphs is.
  auto labels = ParseDocument(LongListLabels(4000).Build());
  ASSERT_TRUE(labels.ok());
  EXPECT_TRUE(labels->truncated);
  EXPECT_TRUE(Has(RenderHtml(*labels), "msdoc-truncated"));
}

}  // namespace
}  // namespace velarix::msdoc
