// The cdr2svg command: one CorelDRAW drawing in, every page as SVG out, as a multi-page stream
// ("CDR2SVGMP1", "PAGES n", then "PAGE length" and that many bytes per page).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cdr2svg {

// Exit statuses of the command; its error output says which case it was.
enum Status : int {
  kOk = 0,
  kUnreadable = 1,
  kUsage = 2,
  kUnsupported = 3,
  kParseFailed = 4,
};

struct Conversion {
  int status = kOk;
  std::string output;  // the multi-page stream (status kOk only)
  std::string error;   // one line, ending in a line break (other statuses)
};

// Converts one drawing held in memory.
Conversion ConvertDrawing(const uint8_t* data, size_t size);

// Joins pages into the multi-page stream.
std::string MultiPageStream(const std::vector<std::string>& pages);

// Reads a whole file (the native build through the C library, the WebAssembly build through
// WASI path_open). False when the file cannot be opened or read or exceeds kMaxInputBytes.
bool ReadWholeFile(const char* path, std::vector<uint8_t>& bytes);
constexpr size_t kMaxInputBytes = size_t{1} << 30;

// The command itself: checks the arguments, reads the file, converts it. `out` gets the
// stream, `err` the error text; the result is the exit status.
int Run(int argc, const char* const* argv, std::string& out, std::string& err);

}  // namespace cdr2svg
