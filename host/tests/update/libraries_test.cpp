#include "core/update/libraries.h"

#include <gtest/gtest.h>

namespace velarix::update {
namespace {

TEST(UpdateLibraries, OpenedOnDemandAndFailingWithAPlainReason) {
  struct Case {
    const char* curl;
    const char* sodium;
    const char* reason;  // empty: loads
  };
  const Case cases[] = {
      {VELARIX_CURL_SONAME, VELARIX_SODIUM_SONAME, ""},
      {"libvelarix-absent.so.9", VELARIX_SODIUM_SONAME,
       "cannot load the network library for updates"},
      {VELARIX_CURL_SONAME, "libvelarix-absent.so.9",
       "cannot load the cryptography library for updates"},
      // A library that opens but is not the one asked for.
      {VELARIX_SODIUM_SONAME, VELARIX_SODIUM_SONAME,
       "the network library for updates is incomplete"},
      {VELARIX_CURL_SONAME, VELARIX_CURL_SONAME,
       "the cryptography library for updates is incomplete"},
  };
  for (const Case& c : cases) {
    Result<Libraries> r = load_libraries(system_libraries(), c.curl, c.sodium);
    if (*c.reason == '\0') {
      EXPECT_TRUE(r.ok()) << c.curl << " " << c.sodium;
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.curl << " " << c.sodium;
    EXPECT_EQ(r.error().message, c.reason);
    // The page reads a text naming a url as a manifest problem; these are not.
    EXPECT_EQ(r.error().message.find("url"), std::string::npos);
  }
  Result<const Libraries*> shared = libraries();
  ASSERT_TRUE(shared.ok()) << shared.error().message;
  EXPECT_EQ(libraries().value(), shared.value());
}

}  // namespace
}  // namespace velarix::update
