// The style sheet (STSH): each style's character properties, resolved through its bases.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "msdoc/fib.h"
#include "msdoc/properties.h"

namespace velarix::msdoc {

class StyleSheet {
 public:
  // A missing or damaged style sheet gives one with no styles (defaults everywhere).
  static StyleSheet Load(Bytes table_stream, FcLcb stshf);

  // Character properties of paragraph style `istd` (defaults for unknown styles).
  CharProps ParagraphChars(uint16_t istd) const;
  // Paragraph properties of paragraph style `istd` (defaults for unknown styles).
  ParaProps ParagraphProps(uint16_t istd) const;
  // The built-in style identifier (1-9 are the headings); 0x0FFE for user styles.
  uint16_t sti(uint16_t istd) const;
  // Applies character style `istd` over `props`.
  void ApplyCharStyle(uint16_t istd, CharProps& props) const;
  size_t size() const { return styles_.size(); }
  // Document default fonts (indexes into the font table; -1 when not given).
  int32_t default_font() const { return default_font_; }
  int32_t default_font_east() const { return default_font_east_; }
  const std::string& name(uint16_t istd) const;

 private:
  struct Style {
    bool present = false;
    uint8_t kind = 0;  // stk: 1 paragraph, 2 character, 3 table, 4 numbering
    uint16_t sti = 0x0FFE;
    uint16_t base = 0x0FFF;
    std::string name;
    Bytes chpx;
    Bytes papx;       // grpprl, without the leading istd
    CharProps chars;  // resolved
    ParaProps paras;  // resolved
  };
  void Resolve();
  std::vector<Style> styles_;
  int32_t default_font_ = -1;
  int32_t default_font_east_ = -1;
};

}  // namespace velarix::msdoc
