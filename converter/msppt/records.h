// PowerPoint record types and the pieces of the binary format the parser reads: the
// persist directory, text styles and OfficeArt shape properties.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"

namespace velarix::msppt {

namespace rt {
inline constexpr uint16_t kDocument = 0x03E8;
inline constexpr uint16_t kDocumentAtom = 0x03E9;
inline constexpr uint16_t kSlide = 0x03EE;
inline constexpr uint16_t kSlideAtom = 0x03EF;
inline constexpr uint16_t kNotes = 0x03F0;
inline constexpr uint16_t kEnvironment = 0x03F2;
inline constexpr uint16_t kSlidePersistAtom = 0x03F3;
inline constexpr uint16_t kMainMaster = 0x03F8;
inline constexpr uint16_t kExObjList = 0x0409;
inline constexpr uint16_t kDrawingGroup = 0x040B;
inline constexpr uint16_t kDrawing = 0x040C;
inline constexpr uint16_t kFontCollection = 0x07D5;
inline constexpr uint16_t kColorScheme = 0x07F0;
inline constexpr uint16_t kPlaceholderAtom = 0x0BC3;
inline constexpr uint16_t kOutlineTextRef = 0x0F9E;
inline constexpr uint16_t kTextHeader = 0x0F9F;
inline constexpr uint16_t kTextChars = 0x0FA0;
inline constexpr uint16_t kStyleTextProp = 0x0FA1;
inline constexpr uint16_t kTextMasterStyle = 0x0FA3;
inline constexpr uint16_t kTextRuler = 0x0FA6;
inline constexpr uint16_t kTextBytes = 0x0FA8;
inline constexpr uint16_t kFontEntity = 0x0FB7;
inline constexpr uint16_t kCString = 0x0FBA;
inline constexpr uint16_t kExHyperlinkAtom = 0x0FD3;
inline constexpr uint16_t kExHyperlink = 0x0FD7;
inline constexpr uint16_t kSlideNumberMCAtom = 0x0FD8;
inline constexpr uint16_t kHeadersFooters = 0x0FD9;
inline constexpr uint16_t kHeadersFootersAtom = 0x0FDA;
inline constexpr uint16_t kTextInteractiveInfo = 0x0FDF;
inline constexpr uint16_t kSlideListWithText = 0x0FF0;
inline constexpr uint16_t kInteractiveInfo = 0x0FF2;
inline constexpr uint16_t kInteractiveInfoAtom = 0x0FF3;
inline constexpr uint16_t kUserEditAtom = 0x0FF5;
inline constexpr uint16_t kCurrentUserAtom = 0x0FF6;
inline constexpr uint16_t kPersistDirectory = 0x1772;
inline constexpr uint16_t kCryptSession = 0x2F14;

inline constexpr uint16_t kDggContainer = 0xF000;
inline constexpr uint16_t kDgContainer = 0xF002;
inline constexpr uint16_t kSpgrContainer = 0xF003;
inline constexpr uint16_t kSpContainer = 0xF004;
inline constexpr uint16_t kFspgr = 0xF009;
inline constexpr uint16_t kFsp = 0xF00A;
inline constexpr uint16_t kFopt = 0xF00B;
inline constexpr uint16_t kClientTextbox = 0xF00D;
inline constexpr uint16_t kChildAnchor = 0xF00F;
inline constexpr uint16_t kClientAnchor = 0xF010;
inline constexpr uint16_t kClientData = 0xF011;
inline constexpr uint16_t kTertiaryFopt = 0xF122;
}  // namespace rt

// Persist object id -> offset in the "PowerPoint Document" stream, after every incremental
// edit; also the id of the document container.
struct PersistDirectory {
  std::map<uint32_t, uint32_t> offsets;
  uint32_t document_ref = 0;
  bool encrypted = false;
};

// Walks the user edits from `current_edit` back to the first save. Loops, offsets past the
// end and damaged entries end the walk; what was read before stays.
Result<PersistDirectory> ReadPersistDirectory(Bytes stream, uint32_t current_edit);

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

// OfficeArt shape properties of one shape (primary and tertiary tables).
class ShapeProps {
 public:
  void Read(Bytes fopt, uint16_t count);
  std::optional<uint32_t> Get(uint16_t pid) const;
  uint32_t Get(uint16_t pid, uint32_t fallback) const { return Get(pid).value_or(fallback); }
  Bytes Complex(uint16_t pid) const;
  // Takes from `base` those of `pids` this table does not set itself.
  void Inherit(const ShapeProps& base, std::initializer_list<uint16_t> pids) {
    for (uint16_t pid : pids) {
      const auto it = base.props_.find(pid);
      if (it != base.props_.end()) props_.insert(*it);
    }
  }
  // A boolean in a property set: bit `bit` counts when its use-bit (bit + 16) is set.
  std::optional<bool> Flag(uint16_t set_pid, int bit) const;

 private:
  struct Prop {
    uint32_t value = 0;
    Bytes complex;
  };
  std::map<uint16_t, Prop> props_;
};

}  // namespace velarix::msppt
