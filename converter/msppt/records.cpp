/*
 * Walks records by letting NextRecord move a local position on until it yields nothing, and turns
 * UTF-16 bytes into strings.
 */
#include "msppt/records.h"

#include "common/utf.h"

namespace velarix::msppt {

std::optional<Record> RecordAt(Bytes stream, uint64_t offset) {
  // Compared in 64 bits before narrowing, so a huge offset can't wrap to a valid one where size_t
  // has 32 bits.
  if (offset >= stream.size()) return std::nullopt;
  size_t pos = static_cast<size_t>(offset);
  return NextRecord(stream, pos);
}

std::vector<Record> Children(Bytes body) {
  std::vector<Record> out;
  size_t pos = 0;
  while (auto r = NextRecord(body, pos)) out.push_back(*r);
  return out;
}

std::optional<Record> FirstChild(Bytes body, uint16_t type) {
  size_t pos = 0;
  while (auto r = NextRecord(body, pos)) {
    if (r->type == type) return r;
  }
  return std::nullopt;
}

std::u16string ReadUtf16(Bytes b) {
  std::u16string s;
  s.reserve(b.size() / 2);
  for (size_t i = 0; i + 1 < b.size(); i += 2) s.push_back(ByteCursor(b).Field16(i));
  return s;
}

// Only zeros at the end go; one inside the text stays.
std::string CString(Bytes b) {
  std::u16string s = ReadUtf16(b);
  while (!s.empty() && s.back() == 0) s.pop_back();
  return Utf16ToUtf8(s);
}

}  // namespace velarix::msppt
