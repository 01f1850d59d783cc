/*
 * Checks how a request is narrowed down to a key of the asset store. app_target takes the target
 * out of a velarix URI, request_path turns a target into a decoded path or refuses it with
 * nullopt, and asset_response answers from the store. The tests call each one directly, without a
 * server.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/http.h"
#include "test_store.h"

namespace velarix {
namespace {

TEST(RequestPath, StripsQueryFragmentAndDecodes) {
  // The query is cut before the path is judged, so "/a?../../etc/passwd" is just "/a". Escapes
  // count as what they decode to: "/%2e%2e/etc/passwd" is refused like "/../etc/passwd", and
  // "/a%2Fb" may not pass for "/a/b".
  struct Case {
    const char* target;
    std::optional<std::string> path;
  } cases[] = {
      {"/", "/"},
      {"/a.js?v=1", "/a.js"},
      {"/a.js#frag", "/a.js"},
      {"/a.js?x#y", "/a.js"},
      {"/%61%62.js", "/ab.js"},
      {"/fonts/%E6%99%B4.otf", "/fonts/\xE6\x99\xB4.otf"},
      {"/dir/", "/dir/"},
      {"/a?../../etc/passwd", "/a"},
      // Everything that could step outside or alias a key is refused.
      {"", std::nullopt},
      {"a.js", std::nullopt},
      {"/../etc/passwd", std::nullopt},
      {"/assets/../index.html", std::nullopt},
      {"/assets/./app.js", std::nullopt},
      {"/%2e%2e/etc/passwd", std::nullopt},
      {"/assets/%2E%2E/x", std::nullopt},
      {"/a%2Fb", std::nullopt},
      {"/a%2fb", std::nullopt},
      {"/a%5Cb", std::nullopt},
      {"/a\\b", std::nullopt},
      {"/..\\..\\windows", std::nullopt},
      {"/a%00.html", std::nullopt},
      {"/a%zz", std::nullopt},
      {"/a%4", std::nullopt},
      {"/a%", std::nullopt},
      {"//etc/passwd", std::nullopt},
      {"/a//b", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(request_path(c.target), c.path) << "target: " << c.target;
  }
}

TEST(RequestPath, HostileTargetsOnlyEverReachTheStore) {
  // The store holds the key "/etc/passwd" on purpose: a target wrongly resolved to it would answer
  // "decoy" and fail the comparison.
  test::TestStore s({{"/index.html", "INDEX"}, {"/a.js", "A"}, {"/etc/passwd", "decoy"}});
  for (const char* target : {"/../etc/passwd", "/%2e%2e/etc/passwd", "/x/..%2Fetc%2Fpasswd",
                             "/..%5C..%5Cetc%5Cpasswd", "/a.js%00.html", "/./a.js"}) {
    Response r = asset_response(s.store(), target, "p");
    // A refused target is answered with the entry document and status 200, not with an error.
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(test::bytes_to_string(r.body), "INDEX") << target;
  }
  EXPECT_EQ(test::bytes_to_string(asset_response(s.store(), "/a.js?q=../../x", "p").body), "A");
}

TEST(AppTarget, OnlyTheAppHostOfThePrivateScheme) {
  struct Case {
    const char* uri;
    std::optional<std::string> target;
  } cases[] = {
      {"velarix://app/index.html", "/index.html"},
      {"velarix://app/", "/"},
      {"velarix://app", "/"},
      {"velarix://app/a?b#c", "/a?b#c"},
      {"velarix://application/index.html", std::nullopt},
      {"velarix://other/index.html", std::nullopt},
      {"https://app/index.html", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(app_target(c.uri), c.target) << c.uri;
}

}  // namespace
}  // namespace velarix
