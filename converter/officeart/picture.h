// A picture the page can show as it is, as read from an OfficeArt blip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velarix::officeart {

struct Picture {
  std::string mime;  // "image/png", "image/jpeg", "image/gif", "image/bmp"
  std::vector<uint8_t> data;
  uint32_t width_px = 0;  // display size; 0 when unknown
  uint32_t height_px = 0;
};

}  // namespace velarix::officeart
