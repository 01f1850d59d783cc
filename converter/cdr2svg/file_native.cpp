/*
 * Reads a file through C stdio in 64 KB chunks, giving up before the total passes kMaxInputBytes.
 */
#include <cstdio>

#include "driver.h"

namespace cdr2svg {

bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes) {
  bytes.clear();
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  uint8_t chunk[65536];
  size_t got = 0;
  bool ok = true;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    if (bytes.size() + got > kMaxInputBytes) {
      ok = false;
      break;
    }
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  // fread returns 0 at end of file and on error alike; ferror separates them.
  ok = ok && !std::ferror(file);
  std::fclose(file);
  return ok;
}

}  // namespace cdr2svg
