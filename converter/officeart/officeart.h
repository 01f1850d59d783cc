// OfficeArt drawing records, shared by the formats that store their drawings in them (Word,
// PowerPoint, Excel): records, the blip store of a drawing group, shapes and their pictures.
// Nothing here knows which document the records came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "common/bytes.h"
#include "officeart/picture.h"

namespace velarix::officeart {

// Record types.
inline constexpr uint16_t kDggContainer = 0xF000;
inline constexpr uint16_t kBStoreContainer = 0xF001;
inline constexpr uint16_t kDgContainer = 0xF002;
inline constexpr uint16_t kSpgrContainer = 0xF003;
inline constexpr uint16_t kSpContainer = 0xF004;
inline constexpr uint16_t kFbse = 0xF007;
inline constexpr uint16_t kFspgr = 0xF009;
inline constexpr uint16_t kFsp = 0xF00A;
inline constexpr uint16_t kFopt = 0xF00B;
inline constexpr uint16_t kClientTextbox = 0xF00D;
inline constexpr uint16_t kChildAnchor = 0xF00F;
inline constexpr uint16_t kClientAnchor = 0xF010;
inline constexpr uint16_t kClientData = 0xF011;
inline constexpr uint16_t kSecondaryFopt = 0xF121;
inline constexpr uint16_t kTertiaryFopt = 0xF122;

// Shape property ids (those the converters read).
namespace pid {
inline constexpr uint16_t kRotation = 0x004;
inline constexpr uint16_t kTextLeft = 0x081;  // then top, right, bottom insets
inline constexpr uint16_t kTextTop = 0x082;
inline constexpr uint16_t kTextRight = 0x083;
inline constexpr uint16_t kTextBottom = 0x084;
inline constexpr uint16_t kWrapText = 0x085;
inline constexpr uint16_t kAnchorText = 0x087;
inline constexpr uint16_t kTextFlow = 0x088;
inline constexpr uint16_t kCropTop = 0x100;  // then bottom, left, right
inline constexpr uint16_t kCropBottom = 0x101;
inline constexpr uint16_t kCropLeft = 0x102;
inline constexpr uint16_t kCropRight = 0x103;
inline constexpr uint16_t kPib = 0x104;
inline constexpr uint16_t kGeoLeft = 0x140;  // then top, right, bottom
inline constexpr uint16_t kGeoTop = 0x141;
inline constexpr uint16_t kGeoRight = 0x142;
inline constexpr uint16_t kGeoBottom = 0x143;
inline constexpr uint16_t kVertices = 0x145;
inline constexpr uint16_t kSegmentInfo = 0x146;
inline constexpr uint16_t kAdjustFirst = 0x147;  // through kAdjustLast
inline constexpr uint16_t kAdjustLast = 0x150;
inline constexpr uint16_t kFillType = 0x180;
inline constexpr uint16_t kFillColor = 0x181;
inline constexpr uint16_t kFillOpacity = 0x182;
inline constexpr uint16_t kFillBackColor = 0x183;
inline constexpr uint16_t kFillBackOpacity = 0x184;
inline constexpr uint16_t kFillBlip = 0x186;
inline constexpr uint16_t kFillAngle = 0x18B;
inline constexpr uint16_t kFillFocus = 0x18C;
inline constexpr uint16_t kFillFlags = 0x1BF;  // boolean set; bit 4 fFilled
inline constexpr uint16_t kLineColor = 0x1C0;
inline constexpr uint16_t kLineOpacity = 0x1C1;
inline constexpr uint16_t kLineWidth = 0x1CB;
inline constexpr uint16_t kLineDashing = 0x1CE;
inline constexpr uint16_t kLineStartArrow = 0x1D0;
inline constexpr uint16_t kLineEndArrow = 0x1D1;
inline constexpr uint16_t kLineFlags = 0x1FF;   // boolean set; bit 3 fLine
inline constexpr uint16_t kGroupFlags = 0x3BF;  // boolean set; bit 1 fHidden
}  // namespace pid

// One shape's property table (FOPT and its secondary and tertiary tables, read in turn):
// values by property id, and the complex data that follows a table in property order.
class Properties {
 public:
  // Reads an FOPT-like body holding `count` properties (the record's instance); a property
  // the table sets again replaces the earlier one.
  void Read(Bytes fopt, uint16_t count);
  std::optional<uint32_t> Get(uint16_t pid) const;
  uint32_t Get(uint16_t pid, uint32_t fallback) const { return Get(pid).value_or(fallback); }
  // The value of a property that is not complex.
  std::optional<uint32_t> Simple(uint16_t pid) const;
  Bytes Complex(uint16_t pid) const;
  // Takes from `base` those of `pids` this table does not set itself.
  void Inherit(const Properties& base, std::initializer_list<uint16_t> pids);
  // A boolean in a property set: bit `bit` counts when its use-bit (bit + 16) is set.
  std::optional<bool> Flag(uint16_t set_pid, int bit) const;

 private:
  struct Prop {
    uint32_t value = 0;
    bool complex = false;
    Bytes data;  // complex data
  };
  std::map<uint16_t, Prop> props_;
};

struct Record {
  uint16_t instance = 0;
  uint16_t type = 0;
  Bytes body;             // cut to what the enclosing bytes hold
  bool complete = false;  // recLen fitted
};

// The record at `pos`, advancing `pos` past it; nothing when no whole header is left.
std::optional<Record> NextRecord(Bytes b, size_t& pos);

// An entry of a blip store: an FBSE or a bare blip.
bool IsStoreEntry(uint16_t type);

// The image of the store entry at `pos` in `list` when it is one the page can show (PNG,
// JPEG, GIF, or a DIB made a BMP file). An FBSE whose blip is not inline has it at its
// foDelay offset in `delay_stream`.
std::optional<Picture> StoreEntryPicture(Bytes list, size_t pos, Bytes delay_stream);

struct ShapeInfo {
  std::optional<uint32_t> spid;
  uint32_t pib = 0;  // 1-based blip index; 0: none
};

// The id and picture of the shape in an SpContainer's body.
ShapeInfo ReadShape(Bytes sp_container);

// Appends (spid, pib) for every shape with a picture in a drawing or group container's
// body, nested groups included to a fixed depth.
void CollectShapePictures(Bytes container, std::vector<std::pair<uint32_t, uint32_t>>& out);

// The blip store of a drawing group, by 1-based blip index.
class BlipStore {
 public:
  // From the body of an OfficeArtDggContainer; no store gives an empty one.
  static BlipStore FromDggContainer(Bytes dgg_container);
  size_t size() const { return entries_.size(); }
  // The picture of blip `pib`; nothing when it is out of range or not one the page shows.
  std::optional<Picture> Read(uint32_t pib, Bytes delay_stream) const;

 private:
  Bytes store_;
  std::vector<size_t> entries_;  // where each entry starts
};

}  // namespace velarix::officeart
