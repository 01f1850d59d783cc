// Word 6.0/95 documents: 8-bit text in the code page of the document's language.
#include <gtest/gtest.h>

#include <string>

#include "msdoc/codepage.h"
#include "msdoc/msdoc.h"
#include "msdoc/properties.h"
#include "tests/convert.h"
#include "tests/word6_writer.h"

namespace velarix::msdoc {
namespace {

using velarix::testing::Word6Writer;

// A document that fails to convert also comes back as a string, beginning with "ERROR:", so tests
// compare refusals the same way as text.
std::string Convert(const Word6Writer& d, bool html = false) {
  return html ? velarix::testing::Html(d) : velarix::testing::Text(d);
}

// The language id is the only thing that tells the converter how to read the bytes, as every case
// keeps the writer's plain layout. The byte E1 is alpha under Greek 0x0408 but would be an
// accented a under Western 0x0409. The paragraph mark \r comes out as a newline.
TEST(Word6, TextInTheLanguagesCodePage) {
  const struct {
    const char* name;
    uint16_t lid;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"Western", 0x0409, "caf\xE9 \x80 \x93q\x94\r", "café € “q”\n"},
      {"Simplified Chinese", 0x0804, "\xC4\xE3\xBA\xC3 ok\r", "你好 ok\n"},
      {"Traditional Chinese", 0x0404, "\xA4\xA4\xA4\xE5\r", "中文\n"},
      {"Japanese", 0x0411, "\x93\xFA\x96\x7B\x8C\xEA\r", "日本語\n"},
      {"Korean", 0x0412, "\xC7\xD1\xB1\xDB\r", "한글\n"},
      {"Russian", 0x0419, "\xCF\xF0\xE8\xE2\xE5\xF2\r", "Привет\n"},
      {"Greek", 0x0408, "\xE1\xE2\xE3\r", "αβγ\n"},
      // A lead byte at the very end has no partner; it is shown as unknown, not dropped.
      {"lead byte at the end", 0x0804, "a\xC4", "a\uFFFD\n"},
  };
  for (const auto& c : cases) {
    Word6Writer d;
    d.lid = c.lid;
    d.text = c.bytes;
    EXPECT_EQ(Convert(d), c.text) << c.name;
  }
}

// Every edition of Word 6.0/95 by its FIB: the Far East editions (their own identifier and
// UTF-16 text), and fast saves whose pieces the stream holds out of order.
TEST(Word6, EditionsAndFastSaves) {
  // The length is given because the text holds zero bytes; built from the bare literal, the string
  // would end after "H". Code units are little-endian, so 2D 4E is U+4E2D.
  const std::string wide("H\0i\0 \0\x2D\x4E\x87\x65\r\0", 12);  // "Hi 中文\r"
  const struct {
    const char* name;
    uint16_t ident;
    bool ext_char;
    std::string bytes;
    // Each pair is a start and a length in bytes, not a start and an end. The writer stores the
    // last piece first, so "one " and "two\r" lie in the stream as "two\rone " and only the piece
    // table restores the order. For UTF-16 the lengths must be even: {6, 6} is three characters.
    std::vector<std::pair<uint32_t, uint32_t>> pieces;
    std::string text;
  } cases[] = {
      {"Western, fast saved", 0xA5DC, false, "one two\r", {{0, 4}, {4, 4}}, "one two\n"},
      {"Far East, UTF-16", 0xA699, true, wide, {}, "Hi 中文\n"},
      {"Far East, UTF-16, fast saved", 0xA699, true, wide, {{0, 6}, {6, 6}}, "Hi 中文\n"},
      {"Far East identifier, 8-bit text", 0xA697, false, "plain\r", {}, "plain\n"},
  };
  for (const auto& c : cases) {
    Word6Writer d;
    d.ident = c.ident;
    d.ext_char = c.ext_char;
    d.text = c.bytes;
    d.pieces = c.pieces;
    EXPECT_EQ(Convert(d), c.text) << c.name;
  }
}

// Word files from before Word 6.0 are plain files, not compound files: the answer names them.
TEST(Word6, OlderVersionsAreNamed) {
  const struct {
    std::vector<uint8_t> head;
    const char* message;
  } cases[] = {
      {{0xDB, 0xA5, 0x2D, 0x00}, "ERROR: Word for Windows 2.0 document: versions before Word 6.0 are not read"},
      {{0x9B, 0xA5, 0x21, 0x00}, "ERROR: Word for Windows 1.0 document: versions before Word 6.0 are not read"},
      {{0x12, 0x34, 0x00, 0x00}, "ERROR: not a compound file"},
  };
  for (const auto& c : cases) {
    // Raw offers the same Build() as Word6Writer but returns the bytes with no compound file
    // around them.
    struct Raw {
      std::vector<uint8_t> bytes;
      std::vector<uint8_t> Build() const { return bytes; }
    } raw{c.head};
    // Zeros fill the file up to 2048 bytes, so the cases differ only in their first four bytes.
    raw.bytes.resize(2048, 0);
    EXPECT_EQ(velarix::testing::Text(raw), c.message);
  }
}

TEST(Word6, TablesAndCharacterFormatting) {
  Word6Writer d;
  // The literal is split because a hex escape takes every hex digit that follows: "\x07b" in one
  // piece would be the single character 0x7B. Offsets for the runs below: cell a is 0-1, cell b
  // 2-3, the row end mark 4, "bold" 5-8 and its paragraph mark 9.
  d.text =
      "a\x07"
      "b\x07\x07"
      "bold\r";
  // Word 6 codes: 24 in table, 25 row end; 85 bold, 86 italic; 68 has no known size, so
  // reading stops there and the italic after it is not applied.
  d.para_runs = {{0, 2, {24, 1}}, {2, 4, {24, 1}}, {4, 5, {24, 1, 25, 1}}, {5, 10, {}}};
  // Runs must touch: the writer stores each run's begin and only the last run's end, so a gap
  // would fall to the run before it. The empty first and last runs keep bold off the table and the
  // final mark.
  d.char_runs = {{0, 5, {}}, {5, 9, {85, 1, 68, 4, 0, 0, 0, 0, 86, 1}}, {9, 10, {}}};
  EXPECT_EQ(Convert(d), "a\tb\nbold\n");
  const std::string html = Convert(d, true);
  EXPECT_NE(html.find("<tr><td class=\"msdoc-cell\"><p class=\"msdoc-paragraph\">a</p>\n</td>"
                      "<td class=\"msdoc-cell\"><p class=\"msdoc-paragraph\">b</p>\n</td></tr>"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<b>bold</b>"), std::string::npos) << html;
  EXPECT_EQ(html.find("<i>"), std::string::npos) << html;
}

TEST(Word6, RefusedAndDamagedFiles) {
  Word6Writer locked;
  locked.text = "secret\r";
  // The writer only sets the flag and leaves the text plain, so the refusal has to come from the
  // flag.
  locked.encrypted = true;
  EXPECT_EQ(Convert(locked), "ERROR: encrypted");

  Word6Writer d;
  d.text = "\xC4\xE3\xBA\xC3\rline two\r";
  d.lid = 0x0804;
  // Run limits count bytes, not characters: two Chinese characters take bytes 0-3 and the mark is
  // byte 4, so the second paragraph starts at 5.
  d.para_runs = {{0, 5, {24, 1}}, {5, 14, {}}};
  d.char_runs = {{0, 14, {85, 1}}};
  const std::vector<uint8_t> whole = d.Build();
  // Cuts the file at 0, 61, 122 and so on, the empty file included. Nothing is expected of the
  // result: a cut may parse or be refused, and the test only needs parsing and rendering to
  // return.
  for (size_t n = 0; n < whole.size(); n += 61) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(n));
    auto doc = ParseDocument(cut);
    if (doc.ok()) (void)RenderHtml(*doc);
  }
}

// One-byte codes become two-byte codes, low byte first, with the operand copied: 85, 1 gives 35 08
// 01. A skipped modifier must still consume its whole operand, or the next code is read from the
// wrong place: 12 has length 3, so three 9s are passed over before 25 is read. On a stop, what was
// translated so far is kept.
TEST(Word6, TranslatesModifiers) {
  const struct {
    const char* name;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
  } cases[] = {
      {"bold and size", {85, 1, 99, 24, 0}, {0x35, 0x08, 1, 0x43, 0x4A, 24, 0}},
      {"unused modifiers are skipped", {2, 5, 0, 24, 1}, {0x16, 0x24, 1}},
      {"variable operand skipped by its length", {12, 3, 9, 9, 9, 25, 1}, {0x17, 0x24, 1}},
      {"tab changes", {23, 2, 0, 0, 5, 1}, {0x03, 0x24, 1}},
      {"unknown code stops", {0, 85, 1}, {}},
      {"truncated operand stops", {85, 1, 99, 24}, {0x35, 0x08, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(TranslateWord6Sprms(c.in), c.out) << c.name;
}

// The whole id counts, not just its low byte: 0x0C1A and 0x081A share the low byte 1A but need
// 1251 and 1250. An id of 0 gives 1252.
TEST(CodePages, LanguagesMapToWindowsCodePages) {
  const std::pair<uint16_t, uint16_t> cases[] = {
      {0x0409, 1252}, {0x0407, 1252}, {0x0804, 936},  {0x1004, 936},  {0x0404, 950},
      {0x0C04, 950},  {0x0411, 932},  {0x0412, 949},  {0x0419, 1251}, {0x0C1A, 1251},
      {0x081A, 1250}, {0x0415, 1250}, {0x0408, 1253}, {0x041F, 1254}, {0x040D, 1255},
      {0x0401, 1256}, {0x0C01, 1256}, {0x0425, 1257}, {0x042A, 1258}, {0x041E, 874},
      {0x0000, 1252},
  };
  // A failing id is printed in hex, to match the table.
  for (auto [lid, cp] : cases) EXPECT_EQ(CodePageForLanguage(lid), cp) << std::hex << lid;
}

}  // namespace
}  // namespace velarix::msdoc
