/*
 * Decodes text formatting into structures whose fields stay empty unless the data sets them, so
 * that Over can lay one set on another. A property block opens with a 32-bit mask telling which
 * fields follow. ReadMasterStyle and ReadStyleRuns read such blocks in sequence, sharing a
 * position that ReadParaProps and ReadCharProps move on only after a complete block. Damaged data
 * ends a read, and complete entries before it are kept. The ruler has a mask and layout of its
 * own.
 */
#include "msppt/styles.h"

namespace velarix::msppt {
namespace {

constexpr uint32_t kMaxTabStops = 1024;

// An empty source leaves the destination alone; a set one replaces it even with false or zero, so
// an upper layer can switch off bold.
template <typename T>
void Take(std::optional<T>& dst, const std::optional<T>& src) {
  if (src) dst = src;
}

// The fields of one exception record, in order: a read past the end marks it damaged.
class ExceptionReader {
 public:
  ExceptionReader(Bytes b, size_t pos) : in_(b, pos) {}
  uint16_t U16() { return Checked(in_.U16()); }
  uint32_t U32() { return Checked(in_.U32()); }
  bool Skip(uint64_t n) {
    ok_ = ok_ && in_.Skip(n);
    return ok_;
  }
  bool ok() const { return ok_; }
  size_t pos() const { return static_cast<size_t>(in_.pos()); }

 private:
  template <typename T>
  T Checked(std::optional<T> v) {
    // Failure sticks and the value becomes 0, so a caller can read many fields and test ok() once
    // at the end.
    if (!v) ok_ = false;
    return v.value_or(0);
  }
  ByteCursor in_;
  bool ok_ = true;
};

}  // namespace

void CharProps::Over(const CharProps& o) {
  Take(bold, o.bold);
  Take(italic, o.italic);
  Take(underline, o.underline);
  Take(font, o.font);
  Take(ea_font, o.ea_font);
  Take(size, o.size);
  Take(color, o.color);
  Take(position, o.position);
}

void ParaProps::Over(const ParaProps& o) {
  Take(has_bullet, o.has_bullet);
  Take(bullet_has_font, o.bullet_has_font);
  Take(bullet_has_color, o.bullet_has_color);
  Take(bullet_has_size, o.bullet_has_size);
  Take(bullet_char, o.bullet_char);
  Take(bullet_font, o.bullet_font);
  Take(bullet_size, o.bullet_size);
  Take(bullet_color, o.bullet_color);
  Take(align, o.align);
  Take(line_spacing, o.line_spacing);
  Take(space_before, o.space_before);
  Take(space_after, o.space_after);
  Take(left_margin, o.left_margin);
  Take(indent, o.indent);
}

std::optional<ParaProps> ReadParaProps(Bytes b, size_t& pos) {
  ParaProps p;
  ExceptionReader in(b, pos);
  const uint32_t m = in.U32();
  if (!in.ok()) return std::nullopt;
  if (m & 0xF) {
    const uint16_t f = in.U16();
    // The mask says which flags are given, the word holds their values: m = 0x3 with f = 0x1 turns
    // has_bullet on, bullet_has_font explicitly off, and leaves the other two empty.
    if (m & 0x1) p.has_bullet = f & 0x1;
    if (m & 0x2) p.bullet_has_font = f & 0x2;
    if (m & 0x4) p.bullet_has_color = f & 0x4;
    if (m & 0x8) p.bullet_has_size = f & 0x8;
  }
  // The fields are stored in this order, not in that of their mask bits. Those with no use here
  // are still read, or later values would shift.
  if (m & 0x80) p.bullet_char = in.U16();
  if (m & 0x10) p.bullet_font = in.U16();
  if (m & 0x40) p.bullet_size = static_cast<int16_t>(in.U16());
  if (m & 0x20) p.bullet_color = in.U32();
  if (m & 0x800) p.align = in.U16();
  if (m & 0x1000) p.line_spacing = static_cast<int16_t>(in.U16());
  if (m & 0x2000) p.space_before = static_cast<int16_t>(in.U16());
  if (m & 0x4000) p.space_after = static_cast<int16_t>(in.U16());
  if (m & 0x100) p.left_margin = static_cast<int16_t>(in.U16());
  if (m & 0x400) p.indent = static_cast<int16_t>(in.U16());
  if (m & 0x8000) in.U16();  // default tab size
  if (m & 0x100000) {
    const uint16_t tabs = in.U16();
    // A stop takes 4 bytes; too many stops or a cut list fails the whole block, leaving the
    // caller's `pos` unmoved.
    if (tabs > kMaxTabStops || !in.Skip(uint64_t{tabs} * 4)) return std::nullopt;
  }
  if (m & 0x10000) in.U16();   // font alignment
  if (m & 0xE0000) in.U16();   // wrap flags
  if (m & 0x200000) in.U16();  // text direction
  if (!in.ok()) return std::nullopt;
  pos = in.pos();
  return p;
}

std::optional<CharProps> ReadCharProps(Bytes b, size_t& pos) {
  CharProps c;
  ExceptionReader in(b, pos);
  const uint32_t m = in.U32();
  if (!in.ok()) return std::nullopt;
  // Any of the low 16 bits brings the flag word, so it is read even when bold, italic and
  // underline are all absent.
  if (m & 0xFFFF) {
    const uint16_t s = in.U16();
    if (m & 0x1) c.bold = s & 0x1;
    if (m & 0x2) c.italic = s & 0x2;
    if (m & 0x4) c.underline = s & 0x4;
  }
  if (m & 0x10000) c.font = in.U16();
  if (m & 0x200000) c.ea_font = in.U16();
  if (m & 0x400000) in.U16();  // ANSI font
  if (m & 0x800000) in.U16();  // symbol font
  if (m & 0x20000) c.size = in.U16();
  if (m & 0x40000) c.color = in.U32();
  if (m & 0x80000) c.position = static_cast<int16_t>(in.U16());
  if (m & 0x1000000) in.U16();  // new East Asian font
  if (m & 0x2000000) in.U16();  // complex script font
  if (m & 0x4000000) in.Skip(4);
  if (!in.ok()) return std::nullopt;
  pos = in.pos();
  return c;
}

std::vector<LevelStyle> ReadMasterStyle(Bytes body, uint16_t instance) {
  std::vector<LevelStyle> levels;
  const auto count = ReadU16(body, 0);
  if (!count) return levels;
  size_t pos = 2;
  // Takes five levels at most, whatever the count says. An unreadable entry ends the list, as the
  // start of the next one is then unknown.
  for (uint16_t i = 0; i < *count && i < 5; ++i) {
    // The derived text types name the level each entry is for.
    if (instance >= 5) {
      if (!InRange(pos, 2, body.size())) break;
      pos += 2;
    }
    auto para = ReadParaProps(body, pos);
    if (!para) break;
    auto chars = ReadCharProps(body, pos);
    if (!chars) break;
    levels.push_back({*para, *chars});
  }
  return levels;
}

void ReadStyleRuns(Bytes body, uint32_t length, std::vector<PropRun>& para_runs,
                   std::vector<PropRun>& char_runs) {
  size_t pos = 0;
  // A text of 5 characters needs runs covering 6. With 64 bits, neither this sum nor `covered`
  // wraps on large 32-bit values.
  const uint64_t total = uint64_t{length} + 1;  // the text's last paragraph mark is implied
  uint64_t covered = 0;
  while (covered < total) {
    const auto count = ReadU32(body, pos);
    const auto level = ReadU16(body, pos + 4);
    // Returning here leaves the character runs unread too, since they start only where the
    // paragraph runs end.
    if (!count || !level || *count == 0) return;
    pos += 6;
    auto para = ReadParaProps(body, pos);
    if (!para) return;
    para_runs.push_back({*count, *level, *para, {}});
    covered += *count;
  }
  covered = 0;
  while (covered < total) {
    const auto count = ReadU32(body, pos);
    if (!count || *count == 0) return;
    pos += 4;
    auto chars = ReadCharProps(body, pos);
    if (!chars) return;
    char_runs.push_back({*count, 0, {}, *chars});
    covered += *count;
  }
}

Ruler ReadRuler(Bytes b) {
  Ruler r;
  const auto masks = ReadU32(b, 0);
  if (!masks) return r;
  const uint32_t m = *masks;
  size_t pos = 4;
  if (m & 0x2) pos += 2;  // level count
  if (m & 0x1) pos += 2;  // default tab size
  if (m & 0x4) {
    const auto tabs = ReadU16(b, pos);
    if (!tabs) return r;
    pos += 2 + size_t{*tabs} * 4;
  }
  // Margin and indent alternate level by level, each present only if its bit is set: level 2 tests
  // 0x20, then 0x400. A missing value ends the read and keeps the earlier ones.
  for (int level = 0; level < 5; ++level) {
    if (m & (0x8u << level)) {
      const auto v = ReadU16(b, pos);
      if (!v) return r;
      r.left_margin[level] = static_cast<int16_t>(*v);
      pos += 2;
    }
    if (m & (0x100u << level)) {
      const auto v = ReadU16(b, pos);
      if (!v) return r;
      r.indent[level] = static_cast<int16_t>(*v);
      pos += 2;
    }
  }
  return r;
}

}  // namespace velarix::msppt
