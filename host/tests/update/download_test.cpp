// Fetches and downloads against the loopback HTTPS server: https only, the
// certificate checked, size and time limits, a writer's failure.
#include "core/update/download.h"

#include <gtest/gtest.h>

#include "core/update/manifest.h"
#include "update/loopback.h"

namespace velarix::update {
namespace {

using testing::spill;

// Puts a small manifest, an oversized one and a program under the server's root. Each test gets a
// fresh fixture, so a test may change config without affecting the next.
class DownloadTest : public testing::LoopbackTest {
 protected:
  void SetUp() override {
    // The base goes first: it creates dir/www, which spill() needs because opening a file for
    // writing does not create its folder.
    LoopbackTest::SetUp();
    spill(dir / "www/latest.json", R"({"version":"1.1.0"})");
    // 204800 spaces and "{}" are still valid JSON, so only the size can be the ground for refusal.
    spill(dir / "www/huge.json", std::string(200 * 1024, ' ') + "{}");
    spill(dir / "www/velarix", program);
  }

  // What `download` gave the writer, or its failure.
  Result<std::string> download_text(const std::string& path) {
    // Collects the chunks in the order they arrive; on failure the partial text is dropped and
    // only the error is returned.
    std::string got;
    Result<std::uint64_t> n =
        download(config, server.url(path), [&](std::span<const std::uint8_t> b) {
          got.append(reinterpret_cast<const char*>(b.data()), b.size());
          return Result<void>();
        });
    if (!n) return n.error();
    // The count reported by download must equal the bytes the writer was given.
    EXPECT_EQ(n.value(), got.size());
    return got;
  }

  // 17 bytes of prefix and 100000 of filler, 100017 in all. It is initialised at construction,
  // before SetUp writes it to disk.
  const std::string program = testing::new_program(100000);
};

TEST_F(DownloadTest, FetchesTheManifestIntoMemory) {
  Result<std::string> body = fetch(config, server.url("latest.json"), kMaxManifestBytes);
  ASSERT_TRUE(body.ok()) << body.error().message;
  EXPECT_EQ(body.value(), R"({"version":"1.1.0"})");
}

TEST_F(DownloadTest, FetchFailuresSayWhy) {
  struct Case {
    const char* name;
    std::string url;
    const char* reason;
  };
  // The last case names a fixed port rather than the test server; the expected reason shows that
  // the scheme is what refuses it, not a failed connection.
  const Case cases[] = {
      {"404", server.url("missing.json"), "HTTP 404"},
      {"larger than the cap", server.url("huge.json"), "larger than"},
      {"redirect to http", server.url("redirect-http/latest.json"), "redirected away from https"},
      {"stalls", server.url("stall"), "in time"},
      {"plain http", "http://127.0.0.1:9/latest.json", "must be https"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto started = std::chrono::steady_clock::now();
    Result<std::string> r = fetch(config, c.url, kMaxManifestBytes);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find(c.reason), std::string::npos) << r.error().message;
    // The fixture sets a stall limit of 2 s and overall limits of 8 s, so staying under 8 s means
    // a stalled fetch is not left to run until the overall limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
  }
}

TEST_F(DownloadTest, UntrustedCertificateIsRefused) {
  config.ca_file = dir / "key.pem";  // not a certificate: nothing is trusted
  EXPECT_FALSE(fetch(config, server.url("latest.json"), kMaxManifestBytes).ok());
  config.ca_file.clear();  // the system store does not know our test certificate
  Result<std::string> r = fetch(config, server.url("latest.json"), kMaxManifestBytes);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("not trusted"), std::string::npos);
}

TEST_F(DownloadTest, HandsTheArtifactToTheWriter) {
  Result<std::string> got = download_text("velarix");
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(got.value(), program);
}

TEST_F(DownloadTest, DownloadFailuresSayWhy) {
  struct Case {
    const char* name;
    const char* path;
    std::uint64_t cap;
    const char* reason;
  };
  // Only the first case has a cap below the 100017-byte program. The others allow 1048576 bytes,
  // so size cannot hide the failure they are after.
  const Case cases[] = {
      {"larger than the cap", "velarix", 4096, "larger than 4096 bytes"},
      {"missing", "nothing-here", 1 << 20, "HTTP 404"},
      {"redirect to http", "redirect-http/velarix", 1 << 20, "redirected away from https"},
      {"stalls", "stall", 1 << 20, "in time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config.max_artifact_bytes = c.cap;
    Result<std::string> r = download_text(c.path);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find(c.reason), std::string::npos) << r.error().message;
  }
}

// The writer's own reason must reach the caller behind a fixed prefix, and the first refused chunk
// must be the last one offered, hence exactly one call.
TEST_F(DownloadTest, AWriterThatFailsEndsTheTransfer) {
  std::size_t calls = 0;
  Result<std::uint64_t> r =
      download(config, server.url("velarix"), [&](std::span<const std::uint8_t>) {
        ++calls;
        return Result<void>(Error{"No space left on device"});
      });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "cannot write the update file: No space left on device");
  EXPECT_EQ(calls, 1u);
}

}  // namespace
}  // namespace velarix::update
