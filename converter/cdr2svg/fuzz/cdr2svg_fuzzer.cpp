// The whole conversion of one drawing: libcdr's parse, librevenge's SVG pages, our stream.
#include <cstddef>
#include <cstdint>

#include "driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)cdr2svg::ConvertDrawing(data, size);
  return 0;
}
