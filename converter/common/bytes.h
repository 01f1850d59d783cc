// Little-endian reads that never step outside their buffer: every reader of the converters
// reads bytes through ByteCursor (or the at-offset helpers below, which are its reads).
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

// A read position over bytes. A sequential read that fits advances past what it read; one that
// does not fit reads nothing, leaves the position where it was and answers nothing. Reads at an
// offset count from the start and leave the position alone.
class ByteCursor {
 public:
  ByteCursor() = default;
  explicit ByteCursor(Bytes bytes, uint64_t pos = 0) : bytes_(bytes), pos_(pos) {}

  Bytes bytes() const { return bytes_; }
  uint64_t size() const { return bytes_.size(); }
  uint64_t pos() const { return pos_; }
  // Whether `n` more bytes follow the position.
  bool Has(uint64_t n) const { return InRange(pos_, n, bytes_.size()); }

  std::optional<uint8_t> U8() { return Advance(U8At(pos_), 1); }
  std::optional<uint16_t> U16() { return Advance(U16At(pos_), 2); }
  std::optional<uint32_t> U32() { return Advance(U32At(pos_), 4); }
  // The next `n` bytes.
  std::optional<Bytes> Take(uint64_t n) {
    if (!Has(n)) return std::nullopt;
    const Bytes out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  bool Skip(uint64_t n) {
    if (!Has(n)) return false;
    pos_ += n;
    return true;
  }
  // Moves to `pos`, which may be the end; false (and no move) past it.
  bool Seek(uint64_t pos) {
    if (pos > bytes_.size()) return false;
    pos_ = pos;
    return true;
  }

  std::optional<uint8_t> U8At(uint64_t off) const {
    if (!InRange(off, 1, bytes_.size())) return std::nullopt;
    return bytes_[off];
  }
  std::optional<uint16_t> U16At(uint64_t off) const {
    if (!InRange(off, 2, bytes_.size())) return std::nullopt;
    return Load16(bytes_.data() + off);
  }
  std::optional<uint32_t> U32At(uint64_t off) const {
    if (!InRange(off, 4, bytes_.size())) return std::nullopt;
    return Load32(bytes_.data() + off);
  }

  // A field of a fixed layout whose size the caller has checked: its value, or 0 when it
  // lies outside after all.
  uint8_t Field8(uint64_t off) const { return U8At(off).value_or(0); }
  uint16_t Field16(uint64_t off) const { return U16At(off).value_or(0); }
  uint32_t Field32(uint64_t off) const { return U32At(off).value_or(0); }

 private:
  template <typename T>
  std::optional<T> Advance(std::optional<T> v, uint64_t n) {
    if (v) pos_ += n;
    return v;
  }
  // The only unchecked loads: every caller has checked the range.
  static uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
  static uint32_t Load32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }

  Bytes bytes_;
  uint64_t pos_ = 0;
};

// One read at an offset: nothing when the value does not fit.
inline std::optional<uint8_t> ReadU8(Bytes b, uint64_t off) {
  return ByteCursor(b).U8At(off);
}
inline std::optional<uint16_t> ReadU16(Bytes b, uint64_t off) {
  return ByteCursor(b).U16At(off);
}
inline std::optional<uint32_t> ReadU32(Bytes b, uint64_t off) {
  return ByteCursor(b).U32At(off);
}

}  // namespace velarix
