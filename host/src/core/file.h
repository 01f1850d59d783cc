// Files the bridge reads, opened by the backend's platform code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/result.h"

namespace velarix {

class OpenedFile {
 public:
  virtual ~OpenedFile() = default;
  virtual std::uint64_t size() const = 0;
  // Reads up to out.size() bytes; 0 at end of file.
  virtual Result<std::size_t> read(std::span<std::uint8_t> out) = 0;
};

class FileOpener {
 public:
  virtual ~FileOpener() = default;
  // Fails with the system's error text (e.g. "No such file or directory").
  virtual Result<std::unique_ptr<OpenedFile>> open(const std::string& path) = 0;
};

}  // namespace velarix
