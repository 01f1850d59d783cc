/*
 * Runs tables of version texts through Version::parse and compare(): the first says which texts
 * are valid, the second how two valid ones rank. The rows follow Semantic Versioning, with limits
 * added: a number has at most six digits, so 999999 passes and 1000000 fails, and an overlong
 * pre-release is refused. No file, network or shared state is involved.
 */
#include "core/update/version.h"

#include <gtest/gtest.h>

namespace velarix::update {
namespace {

TEST(UpdateVersion, AcceptsAndRefuses) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"1.0.0", true},
      {"0.0.0", true},
      {"10.20.30", true},
      {"1.0.0-beta.2", true},
      {"1.0.0-rc-1+build.7", true},
      {"999999.0.0", true},
      {"999999999999.0.0", false},  // absurd
      {"1000000.0.0", false},
      {"1.0.0-../../x", false},  // path pieces
      {"1.0.0-", false},
      {"1.0.0-a..b", false},
      {"1.0.0-01", false},  // numeric identifiers have no leading zeros
      {"1.0.0+", false},
      {"01.0.0", false},
      {"1.0", false},
      {"1.0.0.0", false},
      {"v1.0.0", false},
      {" 1.0.0", false},
      {"1.0.0 ", false},
      {"", false},
      {"1.-1.0", false},
      {"1.0.0-\xe4\xb8\xad", false},
      {"1.0.0-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Version::parse(c.text).ok(), c.valid) << c.text;
  }
}

TEST(UpdateVersion, ComparesByPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // `order` is the exact result expected, -1, 0 or 1, not just its sign.
  const Case cases[] = {
      {"1.0.0", "1.0.0", 0},
      {"1.0.1", "1.0.0", 1},
      {"1.1.0", "1.0.9", 1},
      {"2.0.0", "1.99.99", 1},
      {"1.10.0", "1.9.0", 1},  // numbers, not text
      {"1.0.0-alpha", "1.0.0", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric below alphanumeric
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-beta.11", "1.0.0-rc.1", -1},
      {"1.0.0+build.1", "1.0.0+build.2", 0},  // build metadata has no precedence
      {"1.0.0+x", "1.0.0", 0},
  };
  for (const Case& c : cases) {
    Result<Version> a = Version::parse(c.a), b = Version::parse(c.b);
    ASSERT_TRUE(a.ok() && b.ok()) << c.a << " " << c.b;
    EXPECT_EQ(compare(a.value(), b.value()), c.order) << c.a << " vs " << c.b;
    // Swapping the operands must flip the result: alpha against the release gives -1, the release
    // against alpha gives 1, and equal pairs stay 0.
    EXPECT_EQ(compare(b.value(), a.value()), -c.order) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace velarix::update
