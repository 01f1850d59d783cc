// docfixtures OUTDIR: writes the small Word files the page's end-to-end tests open.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/byte_writer.h"
#include "tests/doc_writer.h"
#include "tests/word6_writer.h"

namespace {

using velarix::testing::DocWriter;
using velarix::testing::Word6Writer;

using velarix::testing::Put16;
using velarix::testing::Put32;

// A failed open leaves the stream in a failed state and the write then does nothing, so the one
// check at the end covers both.
bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Tracked changes, a page break, a web address, a link to a bookmark and a packaged file.
std::vector<uint8_t> Structure() {
  // In a field, \x13 to \x14 holds the instruction and \x14 to \x15 the text shown. The literal
  // breaks after \x14 because the e of "example" would be read as a hex digit.
  const std::u16string text =
      u"Target here\r"         // 0-11
      u"Kept added removed\r"  // 12-30
      u"\x0c"                  // 31
      u"Visit \x13 HYPERLINK \"https://example.com/\" \x14"
      u"example.com\x15\r"
      u"Back to \x13 HYPERLINK \\l \"Target\" \x14the target\x15\r"
      u"File: \x01\r";
  DocWriter d;
  d.pieces = {{text, false}};
  // Positions in the text: "Kept " takes 12-16, so "added" starts at 17 and "removed" at 23. The
  // object character is second to last, just before the final \r. Editing the text above means
  // recounting the first two.
  const uint32_t added = 17, removed = 23, object = static_cast<uint32_t>(text.size()) - 2;
  // The runs cover the text without gaps, each starting where the last one ended.
  d.char_runs = {{0, added, {}},
                 {added, added + 5, {0x01, 0x08, 1}},  // inserted
                 {added + 5, removed, {}},
                 {removed, removed + 7, {0x00, 0x08, 1}},  // deleted
                 {removed + 7, object, {}},
                 // Special, embedded object number 7.
                 {object, object + 1, {0x55, 0x08, 1, 0x0A, 0x08, 1, 0x03, 0x6A, 7, 0, 0, 0}},
                 {object + 1, static_cast<uint32_t>(text.size()), {}}};
  std::vector<uint8_t> names;
  Put16(names, 0xFFFF);
  Put16(names, 1);
  Put16(names, 0);
  // The number of characters in "Target"; it has to change with the name.
  Put16(names, 6);
  for (char16_t c : std::u16string(u"Target")) Put16(names, c);
  std::vector<uint8_t> starts, ends;
  // The bookmark runs from 0 to 6, which covers "Target"; 11 closes both position lists. Only
  // starts has a 4-byte record after its positions.
  for (uint32_t cp : {0u, 11u}) Put32(starts, cp);
  Put32(starts, 0);
  for (uint32_t cp : {6u, 11u}) Put32(ends, cp);
  d.table_extras = {{21, names}, {22, starts}, {23, ends}};
  // An OLE package holding notes.txt.
  const std::string content = "packaged file contents\n";
  std::vector<uint8_t> native;
  Put16(native, 2);
  for (const char* s : {"notes.txt", "C:\\notes.txt"}) {
    // The + 1 copies the terminating zero along with each name.
    native.insert(native.end(), s, s + std::char_traits<char>::length(s) + 1);
  }
  Put32(native, 0x00030000);
  const std::string temp = "C:\\Temp\\notes.txt";
  // This length includes the zero byte pushed after the path, whereas the content length further
  // down counts the content alone.
  Put32(native, static_cast<uint32_t>(temp.size() + 1));
  native.insert(native.end(), temp.begin(), temp.end());
  native.push_back(0);
  Put32(native, static_cast<uint32_t>(content.size()));
  native.insert(native.end(), content.begin(), content.end());
  std::vector<uint8_t> stream;
  // The stream opens with the size of everything after it, so native has to be complete by now.
  Put32(stream, static_cast<uint32_t>(native.size()));
  stream.insert(stream.end(), native.begin(), native.end());
  // The 7 must match the object number in the character run above, which is how the text refers to
  // this storage.
  d.storages = {"ObjectPool", "ObjectPool/_7"};
  d.streams = {{"ObjectPool/_7/\x01Ole10Native", stream}};
  return d.Build();
}

// Word 6/95 text in the code pages of its language: Simplified Chinese and Western.
std::vector<uint8_t> Word6(uint16_t lid, std::string text) {
  // No property runs are set, so the file has text only. The caller must pass bytes already
  // encoded for lid.
  Word6Writer d;
  d.lid = lid;
  d.text = std::move(text);
  return d.Build();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: docfixtures OUTDIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  // Stops at the first file that fails. The Western text is split after \x80 because the 5 would
  // be read as a hex digit.
  if (!Write(dir + "/structure.doc", Structure()) ||
      !Write(dir + "/word6-gbk.doc", Word6(0x0804, "\xC4\xE3\xBA\xC3\xA3\xAC\xCA\xC0\xBD\xE7\r")) ||
      !Write(dir + "/word6-western.doc", Word6(0x0409,
                                               "Price: \x80"
                                               "5 \x93quoted\x94\r"))) {
    std::fprintf(stderr, "docfixtures: cannot write to %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
