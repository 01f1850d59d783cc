// Replays inputs that once broke a fuzz target through every fuzz target itself (each is
// compiled in under the name velarix_replay_<target>); each must simply not crash.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Feeds every regression input to every fuzz target and expects each call to return 0. The target
// list is expanded twice, first into declarations and then into a table of names and functions, so
// a target added to the list is replayed without a change here.
#define VELARIX_FUZZ_TARGET(name) extern "C" int velarix_replay_##name(const uint8_t*, size_t);
#include "fuzz_targets.inc"
#undef VELARIX_FUZZ_TARGET

namespace {

struct Target {
  const char* name;
  int (*run)(const uint8_t*, size_t);
};

constexpr Target kTargets[] = {
#define VELARIX_FUZZ_TARGET(name) {#name, velarix_replay_##name},
#include "fuzz_targets.inc"
#undef VELARIX_FUZZ_TARGET
};

TEST(FuzzRegressions, ReplayWithoutCrashing) {
  const std::filesystem::path dir = VELARIX_REGRESSIONS_DIR;
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Hidden files and Markdown notes may lie beside the inputs without being replayed.
    if (!entry.is_regular_file() || name.front() == '.' || name.ends_with(".md")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    for (const Target& t : kTargets) {
      SCOPED_TRACE(name + " through " + t.name);
      EXPECT_EQ(t.run(bytes.data(), bytes.size()), 0);
    }
    ++count;
  }
  // An empty directory passes the test, so the count is recorded to show how many inputs really
  // ran.
  RecordProperty("inputs", static_cast<int>(count));
}

}  // namespace
