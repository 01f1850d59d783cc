// Little-endian reads that never step outside their buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace velarix {

using Bytes = std::span<const uint8_t>;

// True when [offset, offset + length) lies inside a buffer of `size` bytes, without overflow.
inline bool InRange(uint64_t offset, uint64_t length, uint64_t size) {
  return offset <= size && length <= size - offset;
}

inline std::optional<uint8_t> ReadU8(Bytes b, uint64_t off) {
  if (!InRange(off, 1, b.size())) return std::nullopt;
  return b[off];
}
inline std::optional<uint16_t> ReadU16(Bytes b, uint64_t off) {
  if (!InRange(off, 2, b.size())) return std::nullopt;
  return static_cast<uint16_t>(b[off] | (b[off + 1] << 8));
}
inline std::optional<uint32_t> ReadU32(Bytes b, uint64_t off) {
  if (!InRange(off, 4, b.size())) return std::nullopt;
  return static_cast<uint32_t>(b[off]) | (static_cast<uint32_t>(b[off + 1]) << 8) |
         (static_cast<uint32_t>(b[off + 2]) << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}

// Unchecked forms for callers that have already checked the range.
inline uint16_t LoadU16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LoadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace velarix
