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
  bool ole2 = false;          // the special character stands for an embedded object
  uint32_t pic_location = 0;  // picture offset in the Data stream, or the object's id
  bool small_caps = false;
  bool caps = false;
  uint8_t iss = 0;           // 1 superscript, 2 subscript
  uint16_t half_points = 0;  // font size; 0: not set
  uint32_t color = kAuto;    // 0xRRGGBB
  uint32_t highlight = kAuto;
  int32_t font = -1;       // index into the font table; -1: not set
  int32_t font_east = -1;  // font for East Asian text
  static constexpr uint32_t kAuto = 0xFFFFFFFF;
  bool operator==(const CharProps&) const = default;
};

struct ParaProps {
  uint16_t istd = 0;
  bool in_table = false;
  bool row_end = false;        // fTtp
  bool inner_cell = false;     // fInnerTableCell
  bool inner_row_end = false;  // fInnerTtp
  int32_t depth = 0;           // itap: table nesting depth
  uint16_t ilfo = 0;           // list override, 1-based; 0: not in a list
  uint8_t ilvl = 0;            // list level 0-8
  uint8_t jc = 0;              // 0 left, 1 centre, 2 right, 3 justified
  int32_t dxa_left = 0;        // twips
  int32_t dxa_right = 0;
  int32_t dxa_first = 0;
  uint32_t dya_before = 0;
  uint32_t dya_after = 0;
  uint8_t outline_level = 9;  // 0-8 for outline (heading) paragraphs, 9 for body text
};

// Calls `fn(sprm, operand)` for each property modifier; stops at a truncated one.
void ForEachSprm(Bytes grpprl, const std::function<void(uint16_t, Bytes)>& fn);

// Applies a character style (sprmCIstd) to the properties; may be empty.
using CharStyleFn = std::function<void(uint16_t istd, CharProps&)>;

// Toggles (0x80/0x81) are taken relative to the incoming `props`.
void ApplyCharSprms(Bytes grpprl, CharProps& props, const CharStyleFn& char_style = {});
void ApplyParaSprms(Bytes grpprl, ParaProps& props);

// Word 6/95 property modifiers, rewritten as their later equivalents (those this reader
// uses); reading stops at a modifier whose size is not known.
std::vector<uint8_t> TranslateWord6Sprms(Bytes grpprl);

// A bin table (PlcBteChpx / PlcBtePapx) with its formatted disk pages.
class FkpIndex {
 public:
  enum class Kind { kChpx, kPapx };
  // A missing or damaged table gives an empty index (every lookup finds nothing).
  // `word6`: the Word 6/95 layout (2-byte page numbers, 7-byte paragraph entries).
  static FkpIndex Load(Bytes table_stream, FcLcb plc, Bytes word_document, Kind kind,
                       bool word6 = false);
  bool word6() const { return word6_; }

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
  bool word6_ = false;
  Bytes word_;
  std::vector<uint32_t> fcs_;    // n + 1 boundaries
  std::vector<uint32_t> pages_;  // n page numbers
};

// Looks up properties by byte offset, remembering the last run.
class CharPropsLookup {
 public:
  // Refers to `index`, which must outlive the lookup (one index serves every story).
  explicit CharPropsLookup(const FkpIndex& index) : index_(index) {}
  // Its remembered run may point into its own translation buffer: never copied.
  CharPropsLookup(const CharPropsLookup&) = delete;
  CharPropsLookup& operator=(const CharPropsLookup&) = delete;
  // Direct formatting at `fc` applied over `base` (the paragraph style's properties).
  CharProps At(uint32_t fc, const CharProps& base, const CharStyleFn& char_style);
  // True when `fc` lies in the run of the last lookup (its direct formatting is the same).
  bool InLastRun(uint32_t fc) const { return cached_ && lo_ <= fc && fc < hi_; }

 private:
  const FkpIndex& index_;
  bool cached_ = false;
  uint32_t lo_ = 0, hi_ = 0;
  Bytes grpprl_;
  std::vector<uint8_t> translated_;
};

// Direct paragraph formatting at `fc` applied over the properties of its paragraph style.
using ParaStyleFn = std::function<ParaProps(uint16_t istd)>;
ParaProps ParaPropsAt(const FkpIndex& index, uint32_t fc, const ParaStyleFn& style = {});

}  // namespace velarix::msdoc
