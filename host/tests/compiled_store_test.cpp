// Checks on the store generated from web/dist.
#include <gtest/gtest.h>

#include <regex>

#include "core/asset_store.h"
#include "core/csp.h"
#include "core/http.h"
#include "test_store.h"

namespace velarix {
namespace {

TEST(CompiledStore, SortedUniqueAndEveryEntryDecompresses) {
  const AssetStore& store = AssetStore::compiled();
  // Without this stop an empty store would pass, because the loop below would check nothing.
  ASSERT_FALSE(store.entries().empty());
  std::string_view previous;
  for (const AssetEntry& e : store.entries()) {
    EXPECT_TRUE(e.path.starts_with("/")) << e.path;
    // The first comparison is against an empty view, which sorts before any non-empty path. Strict
    // less-than then rejects a duplicate as well as a wrong order.
    EXPECT_LT(previous, e.path);
    previous = e.path;
    auto bytes = store.decompress(e);
    ASSERT_TRUE(bytes.ok()) << e.path;
    EXPECT_EQ(bytes.value().size(), e.raw_size);
    // This compares addresses, so find must return the element inside entries() and not a copy of
    // it.
    EXPECT_EQ(store.find(e.path), &e);
  }
}

// The header and the page's meta element come from one source; only the
// header adds what a meta element cannot carry.
TEST(CompiledStore, PolicyHeaderExtendsMetaElement) {
  Response r = asset_response(AssetStore::compiled(), "/", kCspHeader);
  ASSERT_EQ(r.status, 200);
  ASSERT_NE(r.header("Content-Security-Policy"), nullptr);
  EXPECT_EQ(*r.header("Content-Security-Policy"), std::string(kCsp) + "; frame-ancestors 'none'");

  std::string html = test::bytes_to_string(r.body);
  std::smatch tag;
  ASSERT_TRUE(std::regex_search(
      html, tag,
      std::regex(R"(<meta[^>]*http-equiv="Content-Security-Policy"[^>]*>)", std::regex::icase)))
      << "index.html has no policy meta element";
  std::string element = tag.str();
  std::smatch content;
  // Searching inside the isolated tag lets content stand before or after http-equiv. The backslash
  // before the last quote keeps the raw string from ending at that point.
  ASSERT_TRUE(std::regex_search(element, content, std::regex(R"(content="([^"]*)\")")));
  EXPECT_EQ(content[1].str(), kCsp);
  EXPECT_NE(kCsp.find("object-src 'none'"), std::string_view::npos);
  EXPECT_EQ(kCsp.find("frame-ancestors"), std::string_view::npos);
}

}  // namespace
}  // namespace velarix
