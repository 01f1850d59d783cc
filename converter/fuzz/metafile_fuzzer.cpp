// libFuzzer target: a whole metafile played and written as SVG.
#include <cstddef>
#include <cstdint>

#include "metafile/metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto drawing = velarix::metafile::Parse(velarix::Bytes(data, size));
  if (!drawing.ok()) return 0;
  (void)velarix::metafile::RenderSvg(*drawing);
  (void)velarix::metafile::SolePicture(*drawing);
  return 0;
}
