// Character and paragraph properties: property modifiers (sprms) and formatted disk pages.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"
#include "msdoc/fib.h"

namespace velarix::msdoc {

struct CharProps {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool hidden = false;
  bool special =
      false;  // special-character flag: the character is a marker (picture, field, note reference)
  bool deleted = false;
  bool inserted = false;
  bool operator==(const CharProps&) const = default;
};

struct ParaProps {
  uint16_t istd = 0;
  bool in_table = false;
  bool row_end = false;        // fTtp
  bool inner_cell = false;     // fInnerTableCell
  bool inner_row_end = false;  // fInnerTtp
  int32_t depth = 0;           // itap: table nesting depth
};

// Calls `fn(sprm, operand)` for each property modifier; stops at a truncated one.
void ForEachSprm(Bytes grpprl, const std::function<void(uint16_t, Bytes)>& fn);

// Applies a character style (sprmCIstd) to the properties; may be empty.
using CharStyleFn = std::function<void(uint16_t istd, CharProps&)>;

// Toggles (0x80/0x81) are taken relative to the incoming `props`.
void ApplyCharSprms(Bytes grpprl, CharProps& props, const CharStyleFn& char_style = {});
void ApplyParaSprms(Bytes grpprl, ParaProps& props);

// A bin table (PlcBteChpx / PlcBtePapx) with its formatted disk pages.
class FkpIndex {
 public:
  enum class Kind { kChpx, kPapx };
  // A missing or damaged table gives an empty index (every lookup finds nothing).
  static FkpIndex Load(Bytes table_stream, FcLcb plc, Bytes word_document, Kind kind);

  // Property bytes for the run containing byte offset `fc`: a CHPX grpprl, or a PAPX's
  // istd followed by its grpprl. Also reports the run's byte range for caching.
  struct Hit {
    Bytes data;
    uint32_t fc_lo;
    uint32_t fc_hi;
  };
  std::optional<Hit> Find(uint32_t fc) const;

 private:
  Kind kind_ = Kind::kChpx;
  Bytes word_;
  std::vector<uint32_t> fcs_;    // n + 1 boundaries
  std::vector<uint32_t> pages_;  // n page numbers
};

// Looks up properties by byte offset, remembering the last run.
class CharPropsLookup {
 public:
  explicit CharPropsLookup(FkpIndex index) : index_(std::move(index)) {}
  // Direct formatting at `fc` applied over `base` (the paragraph style's properties).
  CharProps At(uint32_t fc, const CharProps& base, const CharStyleFn& char_style);

 private:
  FkpIndex index_;
  bool cached_ = false;
  uint32_t lo_ = 0, hi_ = 0;
  Bytes grpprl_;
};

ParaProps ParaPropsAt(const FkpIndex& index, uint32_t fc);

}  // namespace velarix::msdoc
