// An opened file held in memory, for tests of what serves files.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "core/file.h"

namespace velarix::test {

class MemoryFile final : public OpenedFile {
 public:
  explicit MemoryFile(std::string bytes, FileId id = {}) : bytes_(std::move(bytes)), id_(id) {}
  std::uint64_t size() const override { return bytes_.size(); }
  FileId id() const override { return id_; }
  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    const std::size_t n = std::min(out.size(), bytes_.size() - at_);
    std::memcpy(out.data(), bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  FileId id_;
  std::size_t at_ = 0;
};

}  // namespace velarix::test
