#include "msdoc/styles.h"

#include <algorithm>

#include "common/utf.h"

namespace velarix::msdoc {
namespace {

constexpr uint16_t kNoBase = 0x0FFF;
constexpr size_t kMaxStyles = 0x0FFF;  // istd is 12 bits
constexpr size_t kMaxBaseDepth = 16;   // style inheritance deeper than this is treated as damage

}  // namespace

StyleSheet StyleSheet::Load(Bytes t, FcLcb stshf) {
  StyleSheet sheet;
  if (stshf.lcb < 4 || !InRange(stshf.fc, stshf.lcb, t.size())) return sheet;
  const Bytes s = t.subspan(stshf.fc, stshf.lcb);
  const uint16_t cb_stshi = ByteCursor(s).Field16(0);
  auto cstd = ReadU16(s, 2);
  auto cb_base = ReadU16(s, 4);
  if (!cstd || !cb_base || cb_stshi < 4 || *cb_base < 10) return sheet;
  if (cb_stshi >= 18 && s.size() >= 20) {
    sheet.default_font_ = ByteCursor(s).Field16(2 + 12);
    sheet.default_font_east_ = ByteCursor(s).Field16(2 + 14);
  }
  size_t pos = 2 + size_t{cb_stshi};
  // Each style needs at least its two-byte length, which bounds the count by the input.
  const size_t count = std::min<size_t>({*cstd, s.size() / 2, kMaxStyles});
  sheet.styles_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    auto cb = ReadU16(s, pos);
    if (!cb) break;
    pos += 2;
    if (!InRange(pos, *cb, s.size())) break;
    const Bytes std_bytes = s.subspan(pos, *cb);
    pos += *cb;
    if (std_bytes.size() < *cb_base) continue;  // empty slot
    Style& st = sheet.styles_[i];
    st.present = true;
    st.sti = ByteCursor(std_bytes).Field16(0) & 0x0FFF;
    st.kind = std_bytes[2] & 0x0F;
    st.base = ByteCursor(std_bytes).Field16(2) >> 4;
    const size_t cupx = std_bytes[4] & 0x0F;
    size_t p = *cb_base;
    auto cch = ReadU16(std_bytes, p);
    if (!cch || !InRange(p + 2, 2 * size_t{*cch} + 2, std_bytes.size())) continue;
    std::u16string name;
    for (size_t k = 0; k < *cch; ++k) name.push_back(ByteCursor(std_bytes).Field16(p + 2 + 2 * k));
    st.name = Utf16ToUtf8(name);
    p += 2 + 2 * size_t{*cch} + 2;
    // Property groups by kind; the character group is last for paragraph and table styles
    // and the only one for character styles.
    const size_t chpx_index = st.kind == 1 ? 1 : st.kind == 2 ? 0 : st.kind == 3 ? 2 : 99;
    for (size_t k = 0; k < cupx; ++k) {
      auto len = ReadU16(std_bytes, p);
      if (!len || !InRange(p + 2, *len, std_bytes.size())) break;
      if (k == chpx_index) st.chpx = std_bytes.subspan(p + 2, *len);
      if (k == 0 && st.kind == 1 && *len >= 2) st.papx = std_bytes.subspan(p + 4, *len - 2);
      p += 2 + *len + (*len & 1);
    }
  }
  sheet.Resolve();
  return sheet;
}

void StyleSheet::Resolve() {
  // Walk each style's base chain (bounded), then apply from the root down.
  for (Style& st : styles_) {
    if (!st.present) continue;
    std::vector<const Style*> chain = {&st};
    uint16_t b = st.base;
    while (b != kNoBase && b < styles_.size() && styles_[b].present &&
           chain.size() < kMaxBaseDepth) {
      chain.push_back(&styles_[b]);
      b = styles_[b].base;
    }
    CharProps props;
    ParaProps paras;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      ApplyCharSprms((*it)->chpx, props);
      ApplyParaSprms((*it)->papx, paras);
    }
    st.chars = props;
    // Table membership belongs to the paragraph, never to its style.
    paras.in_table = paras.row_end = paras.inner_cell = paras.inner_row_end = false;
    paras.depth = 0;
    st.paras = paras;
  }
}

CharProps StyleSheet::ParagraphChars(uint16_t istd) const {
  if (istd >= styles_.size() || !styles_[istd].present) return {};
  return styles_[istd].chars;
}

void StyleSheet::ApplyCharStyle(uint16_t istd, CharProps& props) const {
  if (istd >= styles_.size() || !styles_[istd].present || styles_[istd].kind != 2) return;
  const CharProps& s = styles_[istd].chars;
  // A character style sets only what it turns on; the paragraph's own formatting stays.
  props.bold |= s.bold;
  props.italic |= s.italic;
  props.underline |= s.underline;
  props.strike |= s.strike;
  props.hidden |= s.hidden;
  props.small_caps |= s.small_caps;
  props.caps |= s.caps;
  if (s.iss) props.iss = s.iss;
  if (s.half_points) props.half_points = s.half_points;
  if (s.color != CharProps::kAuto) props.color = s.color;
  if (s.highlight != CharProps::kAuto) props.highlight = s.highlight;
  if (s.font >= 0) props.font = s.font;
  if (s.font_east >= 0) props.font_east = s.font_east;
}

ParaProps StyleSheet::ParagraphProps(uint16_t istd) const {
  if (istd >= styles_.size() || !styles_[istd].present) return {};
  return styles_[istd].paras;
}

uint16_t StyleSheet::sti(uint16_t istd) const {
  if (istd >= styles_.size() || !styles_[istd].present) return 0x0FFE;
  return styles_[istd].sti;
}

const std::string& StyleSheet::name(uint16_t istd) const {
  static const std::string kEmpty;
  return istd < styles_.size() ? styles_[istd].name : kEmpty;
}

}  // namespace velarix::msdoc
