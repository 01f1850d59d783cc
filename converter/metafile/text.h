// The 8-bit text of WMF and EMF records, by the font's character set: Windows code pages
// (the platform decodes them) and the Symbol font's own encoding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
// velarix_decode_char: the platform's code-page decoder the Word converter declares (natively
// iconv, in the page the browser's TextDecoder), shared rather than declared twice.
#include "msdoc/codepage.h"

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
