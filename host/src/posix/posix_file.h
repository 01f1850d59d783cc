// POSIX file access for the Linux backend.
#pragma once

#include "core/file.h"

namespace velarix {

class PosixFile : public OpenedFile {
 public:
  PosixFile(int fd, std::uint64_t size, FileId id) : fd_(fd), size_(size), id_(id) {}
  ~PosixFile() override;
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  std::uint64_t size() const override { return size_; }
  FileId id() const override { return id_; }
  Result<std::size_t> read(std::span<std::uint8_t> out) override;
  // Gives up ownership of the descriptor (for streaming it elsewhere).
  int release();

 private:
  int fd_;
  std::uint64_t size_;
  FileId id_;
};

class PosixFileOpener : public FileOpener {
 public:
  Result<std::unique_ptr<OpenedFile>> open(const std::string& path) override;
  Result<FileId> identify(const std::string& path) override;
};

}  // namespace velarix
