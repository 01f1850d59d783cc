// Reader for compound files (OLE2 / CFB): sectors, allocation tables, directory, streams.
// Every structure is checked against the input; all failures are error results.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/bytes.h"
#include "common/result.h"

namespace velarix::cfb {

inline constexpr uint32_t kNoStream = 0xFFFFFFFF;

enum class EntryType : uint8_t { kUnused = 0, kStorage = 1, kStream = 2, kRoot = 5 };

struct DirEntry {
  std::u16string name;
  std::string name_utf8;
  EntryType type = EntryType::kUnused;
  uint32_t left = kNoStream;
  uint32_t right = kNoStream;
  uint32_t child = kNoStream;
  uint32_t start_sector = 0;
  uint64_t size = 0;
};

class CompoundFile {
 public:
  // Does not copy `data`: the buffer must outlive the returned object.
  static Result<CompoundFile> Open(Bytes data);

  const std::vector<DirEntry>& entries() const { return entries_; }
  uint16_t major_version() const { return major_version_; }

  // Entries directly inside a storage (or the root), in tree order.
  Result<std::vector<uint32_t>> Children(uint32_t storage_id) const;
  // Looks up "WordDocument", "ObjectPool/_1234/\x01Ole"; names compare case-insensitively.
  Result<uint32_t> Find(std::string_view path) const;
  Result<std::vector<uint8_t>> ReadStream(uint32_t id) const;
  Result<std::vector<uint8_t>> ReadStream(std::string_view path) const;

 private:
  CompoundFile() = default;
  Result<std::vector<uint32_t>> Chain(uint32_t start, const std::vector<uint32_t>& table,
                                      uint64_t limit) const;
  Result<std::vector<uint8_t>> ReadRegular(uint32_t start, uint64_t size) const;
  Result<std::vector<uint8_t>> ReadMini(uint32_t start, uint64_t size) const;
  Result<void> LoadFat();
  Result<void> LoadDirectory();
  Result<void> LoadMini();
  Result<void> CheckTree();

  Bytes data_;
  uint16_t major_version_ = 3;
  uint32_t sector_size_ = 512;
  uint32_t mini_sector_size_ = 64;
  uint32_t mini_cutoff_ = 4096;
  uint64_t sector_count_ = 0;
  uint32_t num_fat_sectors_ = 0;
  uint32_t first_dir_sector_ = 0;
  uint32_t first_mini_fat_sector_ = 0;
  uint32_t num_mini_fat_sectors_ = 0;
  uint32_t first_difat_sector_ = 0;
  uint32_t num_difat_sectors_ = 0;
  std::vector<uint32_t> fat_;
  std::vector<uint32_t> mini_fat_;
  std::vector<uint8_t> mini_stream_;
  std::vector<DirEntry> entries_;
};

}  // namespace velarix::cfb
