// A store built at test time from (path, content) pairs.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/asset_store.h"

namespace velarix::test {

class TestStore {
 public:
  explicit TestStore(std::vector<std::pair<std::string, std::string>> files);
  // Entries point into this object.
  TestStore(const TestStore&) = delete;
  TestStore& operator=(const TestStore&) = delete;
  const AssetStore& store() const { return store_; }
  // Same entries, with each entry's compressed bytes truncated.
  std::vector<AssetEntry>& entries() { return entries_; }

 private:
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> packed_;
  std::vector<AssetEntry> entries_;
  AssetStore store_{{}};
};

std::string bytes_to_string(const std::vector<std::uint8_t>& b);

}  // namespace velarix::test
