/*
 * Checks how plain_file_name turns a suggested name into one that can be saved: the last path
 * segment, without leading dots or control characters, and cut to the byte limit. One table holds
 * each input beside its exact result.
 */
#include "core/file_name.h"

#include <gtest/gtest.h>

namespace velarix {
namespace {

TEST(FileName, WhatADocumentSuggestsBecomesOnePlainName) {
  struct Case {
    std::string suggested;
    std::string plain;
  };
  const std::string long_stem(300, 'a');
  const std::string chinese_stem = [] {
    std::string s;
    for (int i = 0; i < 100; ++i) s += "\xE6\x99\xB4";  // 晴, three bytes
    return s;
  }();
  // The limit counts bytes. 251 letters and ".pdf" make 255; with ".doc" 251 bytes remain, which
  // hold 83 three-byte characters, so the stem stops at 249.
  const Case cases[] = {
      {"notes.txt", "notes.txt"},
      {"附件 一.docx", "附件 一.docx"},
      {"../../.bashrc", "bashrc"},
      {"/etc/passwd", "passwd"},
      {"..\\..\\AppData\\Roaming\\evil.exe", "evil.exe"},
      {"C:\\Windows\\win.ini", "win.ini"},
      {".hidden", "hidden"},
      {"...", "download"},
      {"..", "download"},
      {"", "download"},
      {"dir/", "download"},
      {"  spaced name .txt . ", "spaced name .txt"},
      {"a\nb\rc\td\x7f.txt", "abcd.txt"},
      {std::string("nul\0byte.txt", 12), "nulbyte.txt"},
      {"what?<is>:this|\"*.txt", "what__is__this___.txt"},
      // Long names keep their extension and whole characters.
      {long_stem + ".pdf", std::string(251, 'a') + ".pdf"},
      {chinese_stem + ".doc", chinese_stem.substr(0, 249) + ".doc"},
      {long_stem, std::string(255, 'a')},
  };
  for (const Case& c : cases) {
    std::string got = plain_file_name(c.suggested);
    EXPECT_EQ(got, c.plain) << c.suggested;
    // Checked apart from the exact names, so the table also stays within the constant the code
    // exports.
    EXPECT_LE(got.size(), kMaxFileNameBytes);
  }
}

}  // namespace
}  // namespace velarix
