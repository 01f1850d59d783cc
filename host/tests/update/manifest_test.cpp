/*
 * Works through the texts that decide whether an update is acceptable. parse_manifest turns JSON
 * into a Manifest with the artifact of one target, parse_release_claim reads version, target and
 * file from a signature's trusted comment, and check_release_claim holds that claim against the
 * manifest, the wanted target and the running version. The tables pair inputs with a fragment of
 * the expected message, so rewording an error means changing its row as well. Neither the network
 * nor the minisign program is used.
 */
#include "core/update/manifest.h"

#include <gtest/gtest.h>

#include "update/fixture.h"

namespace velarix::update {
namespace {

// A signature text in the .minisig layout (not valid for any file; only its form matters here).
std::string shaped_signature() {
  // 74 bytes: a 2-byte algorithm mark, an 8-byte key id and a 64-byte signature.
  std::string sig = "ED" + std::string(8, 'k') + std::string(64, 's');
  // Base64 is applied twice: to the two binary lines, then to the whole text, which makes it a
  // single value that fits in a JSON string.
  return testing::base64("untrusted comment: x\n" + testing::base64(sig) +
                         "\ntrusted comment: t\n" + testing::base64(std::string(64, 'g')) + "\n");
}

// Splices its arguments in without escaping, so they must hold no quotes or backslashes. The
// Windows entry keeps its own fixed url and shares the signature, which lets a test tell which
// entry was picked.
std::string manifest_with(const std::string& version, const std::string& url,
                          const std::string& signature) {
  return R"({"version":")" + version + R"(","notes":"修复","pub_date":"2026-12-01T00:00:00Z",)" +
         R"("platforms":{"linux-x86_64":{"url":")" + url + R"(","signature":")" + signature +
         R"("},"windows-x86_64":{"url":"https://example.invalid/setup.exe","signature":")" +
         signature + R"("}}})";
}

TEST(UpdateManifest, ParsesTheTargetEntry) {
  const std::string sig = shaped_signature();
  Result<Manifest> m =
      parse_manifest(manifest_with("1.2.0", "https://example.invalid/velarix", sig), kTargetLinux);
  ASSERT_TRUE(m.ok()) << m.error().message;
  EXPECT_EQ(m->version, "1.2.0");
  EXPECT_EQ(m->notes, "修复");
  EXPECT_EQ(m->pub_date, "2026-12-01T00:00:00Z");
  ASSERT_TRUE(m->artifact.has_value());
  EXPECT_EQ(m->artifact->url, "https://example.invalid/velarix");
  // The signature is kept in its encoded form, just as the manifest carried it.
  EXPECT_EQ(m->artifact->signature, sig);

  // The same text with the other target must yield the other entry.
  Result<Manifest> win = parse_manifest(
      manifest_with("1.2.0", "https://example.invalid/velarix", sig), kTargetWindows);
  ASSERT_TRUE(win.ok());
  EXPECT_EQ(win->artifact->url, "https://example.invalid/setup.exe");

  // A manifest without platforms is still valid; it merely has no artifact, so callers must test
  // for one before using it.
  Result<Manifest> bare = parse_manifest(R"({"version":"1.0.0"})", kTargetLinux);
  ASSERT_TRUE(bare.ok());
  EXPECT_FALSE(bare->artifact.has_value());
}

TEST(UpdateManifest, RefusesBadDocumentsWithAReason) {
  const std::string sig = shaped_signature();
  // 50 nested arrays inside the object, correctly closed: valid JSON that only a depth limit
  // refuses.
  std::string deep =
      R"({"version":"1.0.0","x":)" + std::string(50, '[') + std::string(50, ']') + "}";
  // Notes of 71680 bytes, again in valid JSON, so that size alone is the ground for refusal.
  std::string huge = R"({"version":"1.0.0","notes":")" + std::string(70 * 1024, 'a') + R"("})";
  struct Case {
    std::string text;
    const char* reason;
  };
  // The url rows carry a well-formed signature and the signature rows a good url, so each reaches
  // the check it names. "must be https" covers more than the scheme: an upper-case HTTPS, a
  // missing host and a space in the url get the same message.
  const Case cases[] = {
      {huge, "too large"},
      {deep, "nested too deeply"},
      {"{\"version\":", "not valid JSON"},
      {"", "not valid JSON"},
      {"[\"1.0.0\"]", "not a JSON object"},
      {R"({"notes":"x"})", "no version"},
      {R"({"version":1})", "no version"},
      {R"({"version":"999999999999.0.0"})", "not a valid version"},
      {R"({"version":"1.0.0-../../x"})", "not a valid version"},
      {R"({"version":"1.0.0","notes":7})", "notes are invalid"},
      {R"({"version":"1.0.0","platforms":[]})", "platforms are invalid"},
      {manifest_with("1.2.0", "file:///usr/bin/velarix", sig), "must be https"},
      {manifest_with("1.2.0", "http://example.invalid/velarix", sig), "must be https"},
      {manifest_with("1.2.0", "HTTPS://example.invalid/velarix", sig), "must be https"},
      {manifest_with("1.2.0", "https://", sig), "must be https"},
      {manifest_with("1.2.0", "https://a b/velarix", sig), "must be https"},
      {manifest_with("1.2.0", "https://example.invalid/v", "bm90IGEgc2lnbmF0dXJl"),
       "signature is unreadable"},
      {manifest_with("1.2.0", "https://example.invalid/v", "%%%garbage%%%"),
       "signature is unreadable"},
      {manifest_with("1.2.0", "https://example.invalid/v", ""), "signature is unreadable"},
  };
  for (const Case& c : cases) {
    Result<Manifest> m = parse_manifest(c.text, kTargetLinux);
    // Cut to 120 characters so that a failure on the huge document does not flood the log.
    ASSERT_FALSE(m.ok()) << c.text.substr(0, 120);
    EXPECT_NE(m.error().message.find(c.reason), std::string::npos)
        << c.reason << " / got: " << m.error().message;
  }
}

TEST(UpdateRelease, ReadsTheSignedClaim) {
  // A row with a null version expects refusal, and its target and file are then not looked at.
  struct Case {
    const char* comment;
    const char* version;  // nullptr: refused
    const char* target;
    const char* file;
  };
  // Words are split at spaces and tabs, and unknown ones such as timestamp are passed over. The
  // refused rows leave out product, version, target and file in turn, give version no value, or
  // repeat a key; a repeat is refused even when both values agree.
  const Case cases[] = {
      {"product:velarix version:1.1.0 target:linux-x86_64 file:velarix", "1.1.0", "linux-x86_64",
       "velarix"},
      // Order free, minisign's own words and tabs left alone.
      {"timestamp:1765670400\tfile:velarix\tproduct:velarix target:linux-x86_64 version:2.0.0-rc.1",
       "2.0.0-rc.1", "linux-x86_64", "velarix"},
      {"velarix 0.9.0 windows-x86_64", nullptr, nullptr, nullptr},  // the old free-text comment
      {"velarix test", nullptr, nullptr, nullptr},
      {"", nullptr, nullptr, nullptr},
      {"version:1.1.0 target:linux-x86_64 file:velarix", nullptr, nullptr, nullptr},
      {"product:other version:1.1.0 target:linux-x86_64 file:velarix", nullptr, nullptr, nullptr},
      {"product:velarix target:linux-x86_64 file:velarix", nullptr, nullptr, nullptr},
      {"product:velarix version:1.1.0 file:velarix", nullptr, nullptr, nullptr},
      {"product:velarix version:1.1.0 target:linux-x86_64", nullptr, nullptr, nullptr},
      {"product:velarix version: target:linux-x86_64 file:velarix", nullptr, nullptr, nullptr},
      // Said twice: which one would count?
      {"product:velarix version:1.1.0 version:9.0.0 target:linux-x86_64 file:velarix", nullptr,
       nullptr, nullptr},
      {"product:velarix product:velarix version:1.1.0 target:linux-x86_64 file:velarix", nullptr,
       nullptr, nullptr},
  };
  for (const Case& c : cases) {
    Result<ReleaseClaim> claim = parse_release_claim(c.comment);
    ASSERT_EQ(claim.ok(), c.version != nullptr) << c.comment;
    if (!claim) {
      // Every refusal shares this wording, whichever part of the comment was at fault.
      EXPECT_NE(claim.error().message.find("not signed as a release"), std::string::npos);
      continue;
    }
    EXPECT_EQ(claim->version, c.version);
    EXPECT_EQ(claim->target, c.target);
    EXPECT_EQ(claim->file, c.file);
  }
}

TEST(UpdateRelease, TheClaimMustBeWhatTheManifestAnnouncesForThisProgram) {
  // The running version for all rows: 1.1.0 counts as newer, while 1.0.0 and 1.0.0-rc.1 do not,
  // since a pre-release sorts before its release.
  const Version current = Version::parse("1.0.0").value();
  // Notes, date and signature stay empty; the accepted rows show that the check does not depend on
  // them.
  auto manifest = [](std::string version, std::string url) {
    return Manifest{std::move(version), "", "", Artifact{std::move(url), ""}};
  };
  struct Case {
    const char* what;
    ReleaseClaim claim;
    Manifest manifest;
    const char* reason;  // empty: accepted
  };
  // The file name is the last part of the url's path, so "velarix?x=1#y" gives velarix. Where two
  // grounds apply, the rows fix which is reported: 0.9.0 is older than 1.0.0 but also differs from
  // the announced 99.0.0, and the difference is what the message must name. The last row shows
  // that versions must agree as written, since build metadata does not affect their order.
  const Case cases[] = {
      {"the release itself",
       {"1.1.0", "linux-x86_64", "velarix"},
       manifest("1.1.0", "https://example.invalid/1.1.0/velarix"),
       ""},
      {"query and fragment are not the file's name",
       {"1.1.0", "linux-x86_64", "velarix"},
       manifest("1.1.0", "https://example.invalid/velarix?x=1#y"),
       ""},
      {"an older signed build announced as newer (rollback)",
       {"0.9.0", "linux-x86_64", "velarix"},
       manifest("99.0.0", "https://example.invalid/velarix"),
       "announces 99.0.0 but the signed release is 0.9.0"},
      {"a signed build of this very version",
       {"1.0.0", "linux-x86_64", "velarix"},
       manifest("1.0.0", "https://example.invalid/velarix"),
       "not newer than this one"},
      {"a pre-release of this version",
       {"1.0.0-rc.1", "linux-x86_64", "velarix"},
       manifest("1.0.0-rc.1", "https://example.invalid/velarix"),
       "not newer than this one"},
      {"another platform's artifact",
       {"1.1.0", "windows-x86_64", "velarix-setup.exe"},
       manifest("1.1.0", "https://example.invalid/velarix-setup.exe"),
       "signed for windows-x86_64, not for linux-x86_64"},
      {"another file than the signed one",
       {"1.1.0", "linux-x86_64", "velarix"},
       manifest("1.1.0", "https://example.invalid/velarix-debug"),
       "update file velarix-debug is not the signed velarix"},
      {"the version spelled otherwise",
       {"1.1.0+build.2", "linux-x86_64", "velarix"},
       manifest("1.1.0", "https://example.invalid/velarix"),
       "signed release is 1.1.0+build.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Target and running version are the same for every row, so the claim and the manifest alone
    // decide the outcome.
    Result<void> r = check_release_claim(c.claim, c.manifest, kTargetLinux, current);
    if (*c.reason == '\0') {
      EXPECT_TRUE(r.ok()) << r.error().message;
      continue;
    }
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find(c.reason), std::string::npos) << r.error().message;
    // The page reads a text naming a url as a manifest problem; these are not.
    EXPECT_EQ(r.error().message.find("url"), std::string::npos);
  }
}

}  // namespace
}  // namespace velarix::update
