// Asset lookup + Brotli decompression over the whole compiled store.
// Prints figures only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/asset_store.h"

int main() {
  const velarix::AssetStore& store = velarix::AssetStore::compiled();
  std::size_t raw = 0, packed = 0;
  for (const auto& e : store.entries()) {
    raw += e.raw_size;
    packed += e.size;
  }
  // Enough rounds for a stable figure on a small store.
  const int rounds =
      raw > (64u << 20) ? 1 : static_cast<int>(std::max<std::size_t>(1, (256u << 20) / (raw + 1)));
  std::size_t produced = 0;
  std::vector<std::string> paths;
  // The paths are copied before the clock starts, which keeps that cost out of both timings.
  for (const auto& e : store.entries()) paths.emplace_back(e.path);

  auto t0 = std::chrono::steady_clock::now();
  // A store of 1 MiB gets 255 rounds, about 256 MiB of output, and one above 64 MiB gets a single
  // round. The + 1 in the divisor avoids dividing by zero for an empty store.
  for (int r = 0; r < rounds; ++r) {
    for (const std::string& p : paths) {
      // The paths are the store's own, so the exact match succeeds and the fallback names are not
      // timed.
      const velarix::AssetEntry* e = store.resolve(p);
      auto bytes = store.decompress(*e);
      if (!bytes) return 1;
      produced += bytes.value().size();
    }
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  auto t1 = std::chrono::steady_clock::now();
  std::size_t lookups = 0;
  for (int r = 0; r < 2000; ++r) {
    // Counting the hits uses each result, so the calls cannot be dropped as dead code, and gives
    // the divisor for the time per lookup.
    for (const std::string& p : paths) lookups += store.resolve(p) != nullptr;
  }
  double ls = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();

  std::printf("assets: %zu files, %.2f MB raw, %.2f MB packed (ratio %.2f)\n", paths.size(),
              raw / 1048576.0, packed / 1048576.0, raw ? double(packed) / raw : 0.0);
  std::printf("decompress: %.1f MB/s (%d rounds, %.3f s)\n", produced / 1048576.0 / s, rounds, s);
  std::printf("lookup: %.0f ns per resolve\n", ls * 1e9 / double(lookups ? lookups : 1));
  return 0;
}
