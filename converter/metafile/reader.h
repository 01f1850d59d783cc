// The metafile readers' cursor: the shared ByteCursor's checked reads, answering an error
// result (which the players propagate) where ByteCursor answers nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "common/bytes.h"
#include "common/result.h"

namespace velarix::metafile {

class Reader {
 public:
  explicit Reader(Bytes bytes) : bytes_(bytes) {}

  size_t size() const { return bytes_.size(); }
  size_t pos() const { return pos_; }
  size_t left() const { return bytes_.size() - pos_; }
  Bytes bytes() const { return bytes_; }

  Result<void> Seek(uint64_t offset) {
    if (offset > bytes_.size()) return Short();
    pos_ = static_cast<size_t>(offset);
    return {};
  }
  Result<void> Skip(uint64_t count) {
    if (count > left()) return Short();
    pos_ += static_cast<size_t>(count);
    return {};
  }

  Result<uint8_t> U8() {
    if (left() < 1) return Short();
    return bytes_[pos_++];
  }
  Result<uint16_t> U16() {
    if (left() < 2) return Short();
    const uint16_t v = ByteCursor(bytes_).Field16(pos_);
    pos_ += 2;
    return v;
  }
  Result<uint32_t> U32() {
    if (left() < 4) return Short();
    const uint32_t v = ByteCursor(bytes_).Field32(pos_);
    pos_ += 4;
    return v;
  }
  Result<int16_t> I16() {
    VELARIX_TRY(const uint16_t v, U16());
    return static_cast<int16_t>(v);
  }
  Result<int32_t> I32() {
    VELARIX_TRY(const uint32_t v, U32());
    return static_cast<int32_t>(v);
  }
  Result<float> F32() {
    VELARIX_TRY(const uint32_t v, U32());
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
  }
  // `count` bytes from here, as a span into the same buffer.
  Result<Bytes> Take(uint64_t count) {
    if (count > left()) return Short();
    Bytes b = bytes_.subspan(pos_, static_cast<size_t>(count));
    pos_ += static_cast<size_t>(count);
    return b;
  }
  // The span [offset, offset + count) of the whole buffer, without moving.
  Result<Bytes> At(uint64_t offset, uint64_t count) const {
    if (!InRange(offset, count, bytes_.size())) return Short();
    return bytes_.subspan(static_cast<size_t>(offset), static_cast<size_t>(count));
  }

 private:
  static Error Short() { return MakeError("record ends early"); }

  Bytes bytes_;
  size_t pos_ = 0;
};

// Work and output allowed for one conversion; every record, shape, point and pixel is
// counted against it, so no input can make the conversion run or grow without end.
struct Budget {
  uint64_t records = 2'000'000;
  uint64_t elements = 300'000;
  uint64_t points = 3'000'000;        // path points held (about 56 bytes each) and written
  uint64_t pixels = 64'000'000;       // decoded bitmap pixels, all bitmaps together
  uint64_t output_bytes = 96u << 20;  // SVG text, embedded pictures included
  uint32_t nesting = 4;               // metafiles inside metafiles

  bool Spend(uint64_t& pool, uint64_t amount) {
    if (amount > pool) {
      pool = 0;
      exhausted = true;
      return false;
    }
    pool -= amount;
    return true;
  }
  bool exhausted = false;
};

}  // namespace velarix::metafile
