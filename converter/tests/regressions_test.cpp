// Replays inputs that once crashed a fuzz target; each must simply not crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "cfb/compound_file.h"
#include "msdoc/msdoc.h"

namespace {

TEST(FuzzRegressions, ReplayWithoutCrashing) {
  const std::filesystem::path dir = VELARIX_REGRESSIONS_DIR;
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.front() == '.' || name.ends_with(".md")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    SCOPED_TRACE(entry.path().filename().string());
    if (auto cf = velarix::cfb::CompoundFile::Open(bytes); cf.ok()) {
      for (uint32_t id = 0; id < cf->entries().size(); ++id) {
        (void)cf->ReadStream(id);
        (void)cf->Children(id);
      }
    }
    if (auto doc = velarix::msdoc::ParseDocument(bytes); doc.ok()) {
      (void)velarix::msdoc::RenderHtml(*doc);
    }
    ++count;
  }
  RecordProperty("inputs", static_cast<int>(count));
}

}  // namespace
