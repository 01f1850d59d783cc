// Pictures: inline ones in the Data stream, floating ones in the drawing store.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/bytes.h"
#include "msdoc/fib.h"
#include "msdoc/model.h"

namespace velarix::msdoc {

// The picture stored at `offset` in the Data stream (a picture header followed by its
// drawing data). Nothing when the data is damaged or holds no format the page can show.
std::optional<Picture> ReadInlinePicture(Bytes data_stream, uint32_t offset);

// Shapes anchored in the main text and the pictures they show.
class Drawings {
 public:
  // Missing or damaged structures give a store with no shapes.
  static Drawings Load(Bytes table_stream, Bytes word_document, const Fib& fib);

  struct Shape {
    uint32_t spid = 0;
    const Picture* picture = nullptr;  // owned by the store; its size is not set
    uint32_t width_px = 0;             // the anchor's rectangle; 0 when unknown
    uint32_t height_px = 0;
  };
  // The shape anchored at main-text position `cp`, if any. Nothing is copied, so many
  // anchors on one large picture cost nothing until the picture is used.
  std::optional<Shape> AtCp(uint32_t cp) const;

 private:
  struct Anchor {
    uint32_t cp;
    uint32_t spid;
    uint32_t width_px;  // the anchor's rectangle; 0 when unknown
    uint32_t height_px;
  };
  std::vector<Anchor> anchors_;                              // sorted by cp
  std::vector<std::pair<uint32_t, uint32_t>> blip_of_spid_;  // spid -> blip index, sorted
  std::vector<std::optional<Picture>> blips_;                // blip index - 1
};

}  // namespace velarix::msdoc
