/*
 * Walks the length-prefixed entries of the font table and turns each UTF-16 name into UTF-8, so
 * that a run's font number can index the result.
 */
#include "msdoc/fonts.h"

#include <algorithm>

#include "common/utf.h"

namespace velarix::msdoc {
namespace {
constexpr size_t kNameOffset = 39;  // flags, weight, charset, alt index, panose, signature
constexpr size_t kMaxFonts = 0x7FFF;
}  // namespace

std::vector<std::string> LoadFontNames(Bytes t, FcLcb ffn) {
  std::vector<std::string> names;
  if (ffn.lcb < 4 || !InRange(ffn.fc, ffn.lcb, t.size())) return names;
  const Bytes s = t.subspan(ffn.fc, ffn.lcb);
  const size_t count = std::min<size_t>(ByteCursor(s).Field16(0), kMaxFonts);
  size_t pos = 4;
  for (size_t i = 0; i < count && pos < s.size(); ++i) {
    const size_t len = s[pos];
    if (!InRange(pos + 1, len, s.size())) break;
    const Bytes f = s.subspan(pos + 1, len);
    std::u16string name;
    for (size_t k = kNameOffset; k + 1 < f.size(); k += 2) {
      const char16_t c = ByteCursor(f).Field16(k);
      if (c == 0) break;
      name.push_back(c);
    }
    // An entry too short to hold a name still adds an empty string; leaving it out would shift the
    // index of each later font.
    names.push_back(Utf16ToUtf8(name));
    pos += 1 + len;
  }
  return names;
}

}  // namespace velarix::msdoc
