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
  // Applies character style `istd` over `props`.
  void ApplyCharStyle(uint16_t istd, CharProps& props) const;
  size_t size() const { return styles_.size(); }
  const std::string& name(uint16_t istd) const;

 private:
  struct Style {
    bool present = false;
    uint8_t kind = 0;  // stk: 1 paragraph, 2 character, 3 table, 4 numbering
    uint16_t base = 0x0FFF;
    std::string name;
    Bytes chpx;
    CharProps chars;  // resolved
  };
  void Resolve();
  std::vector<Style> styles_;
};

}  // namespace velarix::msdoc
