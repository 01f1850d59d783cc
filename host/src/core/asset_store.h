// Read-only table of Brotli-compressed assets compiled into the executable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace velarix {

struct AssetEntry {
  std::string_view path;  // begins with "/"
  const std::uint8_t* data;
  std::size_t size;      // compressed
  std::size_t raw_size;  // decompressed
};

class AssetStore {
 public:
  // `entries` must be sorted by path and outlive the store.
  explicit AssetStore(std::span<const AssetEntry> entries) : entries_(entries) {}

  // The table generated from web/dist.
  static const AssetStore& compiled();

  const AssetEntry* find(std::string_view path) const;
  // Lookup order: path, path + ".html", path + "/index.html", then "/index.html".
  const AssetEntry* resolve(std::string_view path) const;
  Result<std::vector<std::uint8_t>> decompress(const AssetEntry& entry) const;
  // Only the first `count` bytes (fewer if the entry is shorter), decoding no further.
  Result<std::vector<std::uint8_t>> leading_bytes(const AssetEntry& entry, std::size_t count) const;
  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
};

// How many leading bytes content_type_for needs at most.
inline constexpr std::size_t kSniffBytes = 16;

// By extension first, then by leading bytes, else application/octet-stream.
std::string_view content_type_for(std::string_view path, std::span<const std::uint8_t> head);
bool is_html_type(std::string_view content_type);

}  // namespace velarix
