// Text styles: character and paragraph properties (TextCFException, TextPFException), the
// masters' level styles, the style runs of a text and its ruler.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/bytes.h"

namespace velarix::msppt {

// Character properties; each field is set only where a record specified it.
struct CharProps {
  std::optional<bool> bold, italic, underline;
  std::optional<uint16_t> font, ea_font;
  std::optional<uint16_t> size;     // points
  std::optional<uint32_t> color;    // ColorIndexStruct as stored
  std::optional<int16_t> position;  // superscript / subscript percent
  void Over(const CharProps& o);
};

struct ParaProps {
  std::optional<bool> has_bullet, bullet_has_font, bullet_has_color, bullet_has_size;
  std::optional<uint16_t> bullet_char, bullet_font;
  std::optional<int16_t> bullet_size;
  std::optional<uint32_t> bullet_color;
  std::optional<uint16_t> align;
  std::optional<int16_t> line_spacing, space_before, space_after, left_margin, indent;
  void Over(const ParaProps& o);
};

// Reads a TextPFException / TextCFException at `pos`, advancing it; nothing when damaged.
std::optional<ParaProps> ReadParaProps(Bytes b, size_t& pos);
std::optional<CharProps> ReadCharProps(Bytes b, size_t& pos);

struct LevelStyle {
  ParaProps para;
  CharProps chars;
};
// A TextMasterStyleAtom: up to five levels.
std::vector<LevelStyle> ReadMasterStyle(Bytes body, uint16_t instance);

struct PropRun {
  uint32_t count = 0;
  uint16_t level = 0;
  ParaProps para;
  CharProps chars;
};
// A StyleTextPropAtom for text of `length` characters: paragraph runs, then character runs.
void ReadStyleRuns(Bytes body, uint32_t length, std::vector<PropRun>& para_runs,
                   std::vector<PropRun>& char_runs);

// Per-level margins of a TextRulerAtom (master units); unset levels stay empty.
struct Ruler {
  std::array<std::optional<int16_t>, 5> left_margin, indent;
};
Ruler ReadRuler(Bytes body);

}  // namespace velarix::msppt
