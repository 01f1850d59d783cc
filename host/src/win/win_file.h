// Files read on Windows, opened by wide-character path.
#pragma once

#include <windows.h>

#include <string>

#include "core/file.h"

namespace velarix::win {

class WinFile final : public OpenedFile {
 public:
  WinFile(HANDLE handle, std::uint64_t size, FileId id) : handle_(handle), size_(size), id_(id) {}
  ~WinFile() override;
  WinFile(const WinFile&) = delete;
  WinFile& operator=(const WinFile&) = delete;

  std::uint64_t size() const override { return size_; }
  FileId id() const override { return id_; }
  Result<std::size_t> read(std::span<std::uint8_t> out) override;

 private:
  HANDLE handle_;
  std::uint64_t size_;
  FileId id_;
};

// Opens `path` read-only the way a dropped file is opened: a plain file on a disk.
// Refused, with a reason: folders; devices and the device namespaces (CON, NUL, COM
// ports, pipes, raw volumes: opening some of them would already do something); a file
// that a link (symbolic link, junction, any reparse point) takes out of the folder its
// path names. A relative path counts from the working directory.
Result<std::unique_ptr<OpenedFile>> open_plain_file(const std::wstring& path);

// What a page is told the file is called: the path's last segment.
std::wstring last_segment(const std::wstring& path);

// The same rules for UTF-8 paths, as the core's bridge asks for them.
class WinFileOpener final : public FileOpener {
 public:
  Result<std::unique_ptr<OpenedFile>> open(const std::string& path) override;
  Result<FileId> identify(const std::string& path) override;
};

}  // namespace velarix::win
