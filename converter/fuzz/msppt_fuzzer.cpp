// libFuzzer target: the whole conversion, compound file to every slide's SVG and the text.
#include <cstddef>
#include <cstdint>

#include "msppt/msppt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto pres = velarix::msppt::ParsePresentation(velarix::Bytes(data, size));
  if (!pres.ok()) return 0;
  for (size_t i = 0; i < pres->slides.size(); ++i) {
    (void)velarix::msppt::RenderSlideSvg(*pres, i, velarix::msppt::PictureMode::kReference);
  }
  (void)velarix::msppt::RenderText(*pres);
  return 0;
}
