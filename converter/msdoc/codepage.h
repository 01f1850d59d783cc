// Windows code pages for the 8-bit text of Word 6/95 documents.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace velarix::msdoc {

// The ANSI code page Windows used for a language (LID): 936 for Simplified Chinese, 1251
// for Russian, 1252 for the Western languages and everything not listed.
uint16_t CodePageForLanguage(uint16_t lid);

// Decodes characters of one code page, remembering each answer.
class CodePage {
 public:
  explicit CodePage(uint16_t id);
  uint16_t id() const { return id_; }
  // True for a byte that starts a two-byte character (Chinese, Japanese, Korean pages).
  bool IsLead(uint8_t b) const;
  char16_t Decode(uint8_t b);
  char16_t Decode(uint8_t lead, uint8_t trail);

 private:
  uint16_t id_;
  bool double_byte_;
  std::array<char16_t, 256> single_{};
  std::array<bool, 256> single_known_{};
  std::vector<char16_t> pairs_;  // by (lead << 8 | trail); 0 until looked up
};

}  // namespace velarix::msdoc

// Supplied by the platform: one character of code page `code_page` given as 1 or 2 bytes
// (`bytes` holds the first in its high byte when there are two) as a UTF-16 unit, or
// U+FFFD when the page does not define it. Natively through iconv; in the page through
// the browser's TextDecoder.
#if defined(__wasm__)
__attribute__((import_module("env"), import_name("velarix_decode_char")))
#endif
extern "C" uint32_t
velarix_decode_char(uint32_t code_page, uint32_t bytes, uint32_t length);
