// POSIX file access for the Linux backend.
#pragma once

#include "core/file.h"

namespace velarix {

class PosixFile : public OpenedFile {
 public:
  PosixFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  ~PosixFile() override;
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  std::uint64_t size() const override { return size_; }
  Result<std::size_t> read(std::span<std::uint8_t> out) override;
  // Gives up ownership of the descriptor (for streaming it elsewhere).
  int release();

 private:
  int fd_;
  std::uint64_t size_;
};

class PosixFileOpener : public FileOpener {
 public:
  Result<std::unique_ptr<OpenedFile>> open(const std::string& path) override;
};

}  // namespace velarix
