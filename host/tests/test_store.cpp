/*
 * Builds an asset store in memory for tests: the files are sorted by path, each is compressed with
 * Brotli, and entries pointing at the compressed bytes are handed to the store.
 */
#include "test_store.h"

#include <brotli/encode.h>

#include <algorithm>

namespace velarix::test {

TestStore::TestStore(std::vector<std::pair<std::string, std::string>> files) {
  std::sort(files.begin(), files.end());
  for (auto& [path, content] : files) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(content.size()) + 16);
    std::size_t size = out.size();
    BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, content.size(),
                          reinterpret_cast<const std::uint8_t*>(content.data()), &size, out.data());
    out.resize(size);
    packed_.emplace_back(path, std::move(out));
  }
  // Runs after packed_ has its final size, because the entries keep raw pointers into its buffers.
  for (std::size_t i = 0; i < packed_.size(); ++i) {
    entries_.push_back({packed_[i].first, packed_[i].second.data(), packed_[i].second.size(),
                        files[i].second.size()});
  }
  store_ = AssetStore(entries_);
}

std::string bytes_to_string(const std::vector<std::uint8_t>& b) {
  return {b.begin(), b.end()};
}

}  // namespace velarix::test
