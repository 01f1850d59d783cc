// OfficeArt drawing records, shared by the formats that store their drawings in them (Word,
// PowerPoint, Excel): records, the blip store of a drawing group, shapes and their pictures.
// Nothing here knows which document the records came from.
#pragma once

#include <cstddef>
#include <cstdint>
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
inline constexpr uint16_t kFsp = 0xF00A;
inline constexpr uint16_t kFopt = 0xF00B;
inline constexpr uint16_t kSecondaryFopt = 0xF121;
inline constexpr uint16_t kTertiaryFopt = 0xF122;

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
