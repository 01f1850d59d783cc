/*
 * Cleans a suggested name in a fixed order: cut the folders, drop or replace single bytes, trim
 * both ends, then shorten. Trimming has to follow the filtering, because a dropped control byte
 * can leave a dot or blank in front.
 */
#include "core/file_name.h"

namespace velarix {

namespace {

bool trimmed(char c) {
  return c == '.' || c == ' ';
}

// The longest prefix of `s` of at most `max` bytes that ends on a character boundary.
std::string_view whole_characters(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s;
  // s[end] is the first byte left out, so a continuation byte there means a split character. "aé"
  // with max 2 steps back to 1 and keeps "a".
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

}  // namespace

std::string plain_file_name(std::string_view suggested) {
  std::size_t cut = suggested.find_last_of("/\\");
  if (cut != std::string_view::npos) suggested.remove_prefix(cut + 1);
  std::string name;
  for (char c : suggested) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    constexpr std::string_view kReserved = "<>:\"|?*";
    name += kReserved.find(c) == std::string_view::npos ? c : '_';
  }
  std::size_t first = 0;
  while (first < name.size() && trimmed(name[first])) ++first;
  std::size_t last = name.size();
  while (last > first && trimmed(name[last - 1])) --last;
  std::string_view plain = std::string_view(name).substr(first, last - first);
  if (plain.empty()) return std::string(kFallbackFileName);
  if (plain.size() <= kMaxFileNameBytes) return std::string(plain);
  std::size_t dot = plain.rfind('.');
  std::string_view extension;
  // The 16 includes the dot. ".jpeg" takes 5 bytes and leaves 250 for the stem; a longer tail
  // counts as stem.
  if (dot != std::string_view::npos && plain.size() - dot <= 16) extension = plain.substr(dot);
  std::string_view stem = plain.substr(0, plain.size() - extension.size());
  return std::string(whole_characters(stem, kMaxFileNameBytes - extension.size())) +
         std::string(extension);
}

}  // namespace velarix
