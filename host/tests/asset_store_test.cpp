/*
 * Checks how a request path is turned into a store entry and how that entry becomes an HTTP answer
 * with a status, content type, policy header and body. The tests that need content each build
 * their own store from one shared set of entries, so damage done to entries in one test cannot
 * reach another. Damaged stores are made by editing a fixture's entry list and then constructing a
 * second store from it. The last test skips the store and gives bytes straight to the content type
 * function.
 */
#include <gtest/gtest.h>

#include "core/asset_store.h"
#include "core/http.h"
#include "test_store.h"

namespace velarix {
namespace {

using test::TestStore;

// The length must be given because the bytes contain zeros. Built from the pointer alone, the
// string would end at its first byte and be empty.
const std::string kWasm("\x00\x61\x73\x6D\x01\x00\x00\x00", 8);

// Names overlap so that lookup rules compete: "/docs" could be served by "/docs.html" or
// "/docs/index.html". "/wasm/noext" has recognizable bytes but no extension, "/blob" has neither,
// and "/empty" has no bytes at all.
TestStore make_store() {
  return TestStore({
      {"/index.html", "<html>root</html>"},
      {"/about", "about-exact"},
      {"/about.html", "about-html"},
      {"/guide.html", "guide-html"},
      {"/docs/index.html", "docs-index"},
      {"/docs.html", "docs-html"},
      {"/nested/deep/index.html", "deep-index"},
      {"/assets/app.js", "export {}"},
      {"/assets/worker.mjs", "self.onmessage = null"},
      {"/assets/app.css", "body{}"},
      {"/data.json", "{}"},
      {"/data.jsonld", "{}"},
      {"/icon.svg", "<svg/>"},
      {"/favicon.ico", std::string("\x00\x00\x01\x00", 4)},
      {"/t.csv", "a,b"},
      {"/t.txt", "hi"},
      {"/t.rtf", "{\\rtf1}"},
      {"/v.mp4", "....ftypisom"},
      {"/wasm/mod.wasm", kWasm},
      {"/wasm/noext", kWasm},
      {"/legal/NOTICE.md", "# notice"},
      {"/blob", "\x01\x02\x03"},
      {"/empty", ""},
      {"/UPPER.JS", "x"},
  });
}

TEST(AssetLookup, FollowsLookupOrder) {
  TestStore s = make_store();
  struct Case {
    const char* request;
    const char* served;
  } cases[] = {
      {"/about", "/about"},       // exact beats ".html"
      {"/guide", "/guide.html"},  // then ".html"
      {"/docs", "/docs.html"},    // ".html" beats "/index.html"
      {"/nested/deep", "/nested/deep/index.html"},
      {"/nested", "/index.html"},  // nothing matches: the entry document
      {"/", "/index.html"},
      {"/no/such/file.js", "/index.html"},
      {"/index", "/index.html"},
      {"/about.html", "/about.html"},
  };
  for (const Case& c : cases) {
    const AssetEntry* e = s.store().resolve(c.request);
    // Stops the test here on a failed lookup, since the next line dereferences the entry.
    ASSERT_NE(e, nullptr) << c.request;
    EXPECT_EQ(e->path, c.served) << c.request;
  }
}

// The fallback to the entry document needs "/index.html" to exist. Without it even "/" gives null,
// which the response turns into 404.
TEST(AssetLookup, EmptyStoreResolvesNothing) {
  AssetStore empty({});
  EXPECT_EQ(empty.resolve("/"), nullptr);
  EXPECT_EQ(asset_response(empty, "/", "csp").status, 404);
}

// The type follows the entry served, not the path requested: "/nested" falls back to "/index.html"
// and so is HTML. A known extension decides, in upper or lower case, then the leading bytes, and
// otherwise the type is application/octet-stream.
TEST(AssetResponse, ContentTypes) {
  TestStore s = make_store();
  struct Case {
    const char* target;
    const char* type;
  } cases[] = {
      {"/", "text/html; charset=utf-8"},
      {"/nested", "text/html; charset=utf-8"},
      {"/guide", "text/html; charset=utf-8"},
      {"/assets/app.js", "text/javascript; charset=utf-8"},
      {"/assets/worker.mjs", "text/javascript; charset=utf-8"},
      {"/UPPER.JS", "text/javascript; charset=utf-8"},
      {"/assets/app.css", "text/css; charset=utf-8"},
      {"/data.json", "application/json"},
      {"/data.jsonld", "application/ld+json"},
      {"/icon.svg", "image/svg+xml"},
      {"/favicon.ico", "image/vnd.microsoft.icon"},
      {"/t.csv", "text/csv; charset=utf-8"},
      {"/t.txt", "text/plain; charset=utf-8"},
      {"/t.rtf", "application/rtf"},
      {"/v.mp4", "video/mp4"},
      {"/wasm/mod.wasm", "application/wasm"},
      {"/wasm/noext", "application/wasm"},  // by leading bytes
      {"/legal/NOTICE.md", "application/octet-stream"},
      {"/blob", "application/octet-stream"},
      {"/empty", "application/octet-stream"},
  };
  for (const Case& c : cases) {
    Response r = asset_response(s.store(), c.target, "POLICY");
    EXPECT_EQ(r.status, 200) << c.target;
    ASSERT_NE(r.header("Content-Type"), nullptr) << c.target;
    // The different spelling from the line above also checks that header lookup ignores case.
    EXPECT_EQ(*r.header("content-type"), c.type) << c.target;
    bool html = std::string(c.type).starts_with("text/html");
    const std::string* csp = r.header("Content-Security-Policy");
    // Compares presence in both directions: an HTML answer must have the policy, and an answer of
    // another type must not.
    EXPECT_EQ(csp != nullptr, html) << c.target;
    if (csp) {
      EXPECT_EQ(*csp, "POLICY");
    }
  }
}

TEST(AssetResponse, BodyIsDecompressedEntry) {
  TestStore s = make_store();
  EXPECT_EQ(test::bytes_to_string(asset_response(s.store(), "/docs", "p").body), "docs-html");
  EXPECT_EQ(test::bytes_to_string(asset_response(s.store(), "/wasm/mod.wasm", "p").body), kWasm);
  EXPECT_TRUE(asset_response(s.store(), "/empty", "p").body.empty());
}

TEST(AssetResponse, CorruptEntryAnswers500) {
  TestStore s = make_store();
  // One entry loses most of its compressed data, while the other still holds a whole stream whose
  // length no longer equals the recorded size. Both must give 500, and the untouched "/docs" must
  // still give 200.
  for (AssetEntry& e : s.entries()) {
    if (e.path == "/about") e.size = 1;            // truncated stream
    if (e.path == "/guide.html") e.raw_size += 1;  // size mismatch
  }
  AssetStore broken(s.entries());
  EXPECT_EQ(asset_response(broken, "/about", "p").status, 500);
  EXPECT_EQ(asset_response(broken, "/guide", "p").status, 500);
  EXPECT_EQ(asset_response(broken, "/docs", "p").status, 200);
}

// HEAD carries exactly GET's headers and length, without a body.
TEST(AssetResponse, HeadMatchesGetWithoutBody) {
  TestStore s = make_store();
  for (const char* target : {"/", "/about", "/assets/app.js", "/wasm/noext", "/favicon.ico",
                             "/blob", "/empty", "/no/such"}) {
    Response get = asset_response(s.store(), target, "POLICY");
    Response head = asset_head_response(s.store(), target, "POLICY");
    EXPECT_EQ(head.status, get.status) << target;
    // The loop indexes both header lists by the same position, so unequal sizes must end the test
    // first. Order is compared too.
    ASSERT_EQ(head.headers.size(), get.headers.size()) << target;
    for (std::size_t i = 0; i < get.headers.size(); ++i) {
      EXPECT_EQ(head.headers[i].name, get.headers[i].name) << target;
      EXPECT_EQ(head.headers[i].value, get.headers[i].value) << target;
    }
    EXPECT_TRUE(head.body.empty()) << target;
    // With the body empty, this field is what still tells the length GET would send.
    EXPECT_EQ(head.head_length, get.body.size()) << target;
  }
  EXPECT_EQ(asset_head_response(AssetStore({}), "/", "p").status, 404);
}

TEST(AssetStore, LeadingBytesStopEarly) {
  TestStore s = make_store();
  const AssetEntry* wasm = s.store().find("/wasm/noext");
  ASSERT_NE(wasm, nullptr);
  EXPECT_EQ(test::bytes_to_string(s.store().leading_bytes(*wasm, 4).value()), kWasm.substr(0, 4));
  // The limit is a maximum: asking for 100 of 8 bytes returns the 8, without padding or an error.
  EXPECT_EQ(test::bytes_to_string(s.store().leading_bytes(*wasm, 100).value()), kWasm);
  EXPECT_TRUE(s.store().leading_bytes(*s.store().find("/empty"), 16).value().empty());
  for (AssetEntry& e : s.entries()) {
    if (e.path == "/about") e.size = 1;
  }
  AssetStore broken(s.entries());
  EXPECT_FALSE(broken.leading_bytes(*broken.find("/about"), 16).ok());
}

TEST(ContentType, LeadingBytes) {
  auto type = [](std::string bytes) {
    // The path has no extension, so the bytes alone decide the type.
    return std::string(content_type_for(
        "/x", std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
  };
  EXPECT_EQ(type(kWasm), "application/wasm");
  EXPECT_EQ(type(std::string("\x00\x61\x73", 3)), "application/octet-stream");  // too short
  EXPECT_EQ(type("\x89PNG\r\n\x1A\nrest"), "image/png");
  EXPECT_EQ(type("wOF2...."), "font/woff2");
  EXPECT_EQ(type("plain words"), "application/octet-stream");
}

}  // namespace
}  // namespace velarix
