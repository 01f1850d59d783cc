// libFuzzer target: the whole conversion, compound file to HTML and text.
#include <cstddef>
#include <cstdint>

#include "msdoc/msdoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto doc = velarix::msdoc::ParseDocument(velarix::Bytes(data, size));
  if (!doc.ok()) return 0;
  (void)velarix::msdoc::RenderHtml(*doc);
  (void)velarix::msdoc::RenderText(*doc);
  return 0;
}
