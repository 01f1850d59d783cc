// libFuzzer target: open a compound file and read every stream.
#include <cstddef>
#include <cstdint>

#include "cfb/compound_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto cf = velarix::cfb::CompoundFile::Open(velarix::Bytes(data, size));
  if (!cf.ok()) return 0;
  for (uint32_t id = 0; id < cf->entries().size(); ++id) {
    auto stream = cf->ReadStream(id);
    // No stream can be larger than the file it came from.
    if (stream.ok() && stream->size() > size) __builtin_trap();
    (void)cf->Children(id);
  }
  (void)cf->Find("ObjectPool/_1/\x01Ole");
  return 0;
}
