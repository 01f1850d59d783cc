// Markup helpers for the converters that write HTML: escaping, base64 for data URLs, and
// font names made safe for a quoted CSS string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace velarix {

// Appends `text` escaped for element content and quoted attribute values; a newline becomes
// <br> when `breaks`, a space otherwise.
inline void AppendEscaped(std::string& out, std::string_view text, bool breaks = true) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\n':
        out += breaks ? "<br>" : " ";
        break;
      default:
        out.push_back(c);
    }
  }
}

// Appends `data` in base64 (standard alphabet, padded).
inline void AppendBase64(std::string& out, Bytes data) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out.reserve(out.size() + (data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  if (i < data.size()) {
    uint32_t v = uint32_t{data[i]} << 16;
    if (i + 1 < data.size()) v |= uint32_t{data[i + 1]} << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
}

// A font name as it may appear inside a quoted CSS string: no quotes, escapes or controls.
inline std::string CleanFontName(std::string_view name) {
  std::string out;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F ||
        std::string_view("\"'\\;:{}()<>&,").find(c) != std::string_view::npos) {
      continue;
    }
    out.push_back(c);
    if (out.size() >= 96) break;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace velarix
