// The 8-bit text of WMF and EMF records, by the font's character set: Windows code pages
// (the platform decodes them) and the Symbol font's own encoding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"

namespace velarix::metafile {

struct DecodedText {
  std::u16string text;
  std::vector<uint32_t> bytes;  // per UTF-16 unit: how many input bytes it came from
};

// `charset` is the LOGFONT character set; Symbol-font bytes are kept as they are (MapSymbol).
DecodedText DecodeAnsi(Bytes text, uint8_t charset, const std::u16string& face);
// Symbol-font characters (0x20-0xFF, or the U+F0xx private-use form) as Unicode.
std::u16string MapSymbol(const std::u16string& text);
bool IsSymbolFont(const std::u16string& face, uint8_t charset);

}  // namespace velarix::metafile

// Supplied by the platform, as for the Word converter: one character of a Windows code page
// (one byte, or two with the first in the high byte) as a UTF-16 unit, U+FFFD when the page
// does not define it. Natively through iconv; in the page through the browser's TextDecoder.
#if defined(__wasm__)
__attribute__((import_module("env"), import_name("velarix_decode_char")))
#endif
extern "C" uint32_t
velarix_decode_char(uint32_t code_page, uint32_t bytes, uint32_t length);
