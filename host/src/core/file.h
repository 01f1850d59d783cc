// Files the bridge reads, opened by the backend's platform code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "core/result.h"

namespace velarix {

// Which file a path named when it was granted: links resolved, so a grant
// stays with that file even if the name or a link is re-pointed later.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileId&) const = default;
};

class OpenedFile {
 public:
  virtual ~OpenedFile() = default;
  virtual std::uint64_t size() const = 0;
  virtual FileId id() const = 0;
  // Reads up to out.size() bytes; 0 at end of file.
  virtual Result<std::size_t> read(std::span<std::uint8_t> out) = 0;
};

class FileOpener {
 public:
  virtual ~FileOpener() = default;
  // Fails with the system's error text (e.g. "No such file or directory").
  virtual Result<std::unique_ptr<OpenedFile>> open(const std::string& path) = 0;
  // The file `path` names now, links followed; the system's error text when none.
  virtual Result<FileId> identify(const std::string& path) = 0;
};

}  // namespace velarix
