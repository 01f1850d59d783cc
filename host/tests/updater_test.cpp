/*
 * Tests the updater's pieces in the order an update passes through them: version texts, the
 * manifest with its entry for one platform, the claim in the signature's trusted comment, and the
 * signature over the file itself. The claim ties the others together, since it must agree with the
 * manifest and be newer than the running version. Two further tests cover builds that have no
 * channel of their own and the loading of the network and cryptography libraries. Most cases are
 * tables of literals; only the MinisignTest fixture runs the minisign program and writes files.
 */
#include "core/updater.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/update_libs.h"
#include "posix/update_system.h"

#include <cstring>

#include "update/fixture.h"

namespace velarix::update {
namespace {

using testing::KeyPair;
using testing::TempDir;

// --- versions ---

TEST(UpdateVersion, AcceptsAndRefuses) {
  struct Case {
    const char* text;
    bool valid;
  };
  // A hyphen inside an identifier is legal, so "rc-1" passes, while an empty identifier, as in
  // "1.0.0-" or "a..b", does not. Nothing is trimmed: a space at either end or a leading "v" makes
  // the text invalid.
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
  // Identifiers are compared from left to right. Numeric ones compare as numbers, so beta.2 is
  // below beta.11, and when one list runs out first the shorter ranks lower, so alpha is below
  // alpha.1.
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
    // Both must have parsed before value() is read below.
    ASSERT_TRUE(a.ok() && b.ok()) << c.a << " " << c.b;
    EXPECT_EQ(compare(a.value(), b.value()), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(compare(b.value(), a.value()), -c.order) << c.b << " vs " << c.a;
  }
}

// --- manifest ---

// A signature text in the .minisig layout (not valid for any file; only its form matters here).
std::string shaped_signature() {
  // The signature line holds a 2-byte marker, an 8-byte key id and a 64-byte signature, 74 bytes
  // in all. "ED" marks the prehashed form.
  std::string sig = "ED" + std::string(8, 'k') + std::string(64, 's');
  // Four lines: a comment, the signature, the trusted comment and the 64-byte signature that
  // covers it. The outer base64 turns them into the single line that a manifest carries.
  return testing::base64("untrusted comment: x\n" + testing::base64(sig) +
                         "\ntrusted comment: t\n" + testing::base64(std::string(64, 'g')) + "\n");
}

// Builds a manifest with two platforms, of which only the Linux URL can be chosen; both share the
// signature. The arguments are pasted in without JSON escaping, so they must not contain quotes or
// backslashes.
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
  // Must stop here when there is no artifact, since the next lines reach into the optional.
  ASSERT_TRUE(m->artifact.has_value());
  EXPECT_EQ(m->artifact->url, "https://example.invalid/velarix");
  EXPECT_EQ(m->artifact->signature, sig);

  // The same document read for the other target gives the other URL, so the entry is picked by
  // target and not by position.
  Result<Manifest> win = parse_manifest(
      manifest_with("1.2.0", "https://example.invalid/velarix", sig), kTargetWindows);
  ASSERT_TRUE(win.ok());
  EXPECT_EQ(win->artifact->url, "https://example.invalid/setup.exe");

  // Only the version is required. A manifest without platforms is valid and has no artifact, which
  // leaves it to the caller to see that there is nothing for this platform.
  Result<Manifest> bare = parse_manifest(R"({"version":"1.0.0"})", kTargetLinux);
  ASSERT_TRUE(bare.ok());
  EXPECT_FALSE(bare->artifact.has_value());
}

TEST(UpdateManifest, RefusesBadDocumentsWithAReason) {
  const std::string sig = shaped_signature();
  // The 50 nested arrays are closed properly, so this is valid JSON and only the depth limit can
  // refuse it.
  std::string deep =
      R"({"version":"1.0.0","x":)" + std::string(50, '[') + std::string(50, ']') + "}";
  // Also valid JSON: 70 * 1024 = 71680 characters of notes, refused for size alone.
  std::string huge = R"({"version":"1.0.0","notes":")" + std::string(70 * 1024, 'a') + R"("})";
  struct Case {
    std::string text;
    const char* reason;
  };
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
    // Cut to 120 characters so that a failure with the oversized document does not flood the log.
    ASSERT_FALSE(m.ok()) << c.text.substr(0, 120);
    EXPECT_NE(m.error().message.find(c.reason), std::string::npos)
        << c.reason << " / got: " << m.error().message;
  }
}

TEST(UpdateRelease, ReadsTheSignedClaim) {
  struct Case {
    const char* comment;
    const char* version;  // nullptr: refused
    const char* target;
    const char* file;
  };
  // The comment is read as name:value words separated by spaces or tabs. Product, version, target
  // and file must each appear exactly once with a value, and the product must be velarix; other
  // names, such as timestamp, are ignored. A repeat is refused even when both values are the same,
  // as in the last row.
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
    // A null version in the row stands for a refusal, so this one comparison covers both outcomes.
    ASSERT_EQ(claim.ok(), c.version != nullptr) << c.comment;
    // All refusals share one message, and the row's other fields are null, so they must not be
    // compared.
    if (!claim) {
      EXPECT_NE(claim.error().message.find("not signed as a release"), std::string::npos);
      continue;
    }
    // The version is kept as the text that was signed, which the comparison with the manifest
    // relies on.
    EXPECT_EQ(claim->version, c.version);
    EXPECT_EQ(claim->target, c.target);
    EXPECT_EQ(claim->file, c.file);
  }
}

// Four things must hold: the claim's version is the one announced, it is newer than the running
// program, the target is this platform, and the file is the one the URL names.
TEST(UpdateRelease, TheClaimMustBeWhatTheManifestAnnouncesForThisProgram) {
  const Version current = Version::parse("1.0.0").value();
  // Notes, date and signature stay empty; the accepted rows show that the claim check does not
  // need them.
  auto manifest = [](std::string version, std::string url) {
    return Manifest{std::move(version), "", "", Artifact{std::move(url), ""}};
  };
  struct Case {
    const char* what;
    ReleaseClaim claim;
    Manifest manifest;
    const char* reason;  // empty: accepted
  };
  // Versions are matched as text: 1.1.0+build.2 has the same precedence as 1.1.0 but is still
  // refused. The file name is the last piece of the URL's path, cut before "?" or "#", so
  // .../velarix?x=1#y names velarix. In the two rows that are not newer, claim and manifest agree,
  // so only the comparison with 1.0.0 can refuse them.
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

TEST(UpdateCheck, ABuildWithoutItsOwnChannelSaysSoWithoutTheNetwork) {
  const std::string url = "https://127.0.0.1:9/latest.json";  // nothing answers there
  const std::string key = std::string(152, 'A');
  struct Case {
    const char* what;
    std::string manifest_url, public_key;
    bool package_managed;
    std::string_view answer;
  };
  // An address and a key only count together. In the fourth row both are set, which shows that
  // being packaged wins even over a complete channel.
  const Case cases[] = {
      {"no address, no key (config/product.json as it is)", "", "", false, kNoUpdateChannel},
      {"an address without a key", url, "", false, kNoUpdateChannel},
      {"a key without an address", "", key, false, kNoUpdateChannel},
      {"the packaged build", url, key, true, kUpdatedByPackageManager},
      {"the packaged build without a channel", "", "", true, kUpdatedByPackageManager},
  };
  PosixUpdateSystem system;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Config config;
    config.manifest_url = c.manifest_url;
    config.public_key = c.public_key;
    config.package_managed = c.package_managed;
    Updater updater{config, system};
    auto started = std::chrono::steady_clock::now();
    auto r = updater.check();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.answer);
    // Asked without a successful check before it, install() still gives the reason that applies to
    // the build.
    Result<void> i = updater.install();
    ASSERT_FALSE(i.ok());
    EXPECT_EQ(i.error().message, c.answer);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  }
}

TEST(UpdateLibraries, OpenedOnDemandAndFailingWithAPlainReason) {
  struct Case {
    const char* curl;
    const char* sodium;
    const char* reason;  // empty: loads
  };
  // The names are handed in so that one library at a time can be made to fail. The last two rows
  // name a library that exists but lacks the functions looked up in it, which is reported as
  // incomplete, not as missing.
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
    Result<Libraries> r = load_libraries(c.curl, c.sodium);
    if (*c.reason == '\0') {
      EXPECT_TRUE(r.ok()) << c.curl << " " << c.sodium;
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.curl << " " << c.sodium;
    EXPECT_EQ(r.error().message, c.reason);
    // The page reads a text naming a url as a manifest problem; these are not.
    EXPECT_EQ(r.error().message.find("url"), std::string::npos);
  }
  // libraries() hands out a pointer to one shared set. A second call must give the same address,
  // so the libraries are not loaded again for each use and callers do not own the result.
  Result<const Libraries*> shared = libraries();
  ASSERT_TRUE(shared.ok()) << shared.error().message;
  EXPECT_EQ(libraries().value(), shared.value());
}

// --- minisign signatures from Debian's minisign ---

class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops with a hint on what to install, before key generation fails for a less obvious reason.
    ASSERT_EQ(testing::sh("minisign -v"), 0) << "minisign is needed (scripts/install-deps)";
    // The first pair signs everything; the second exists only to be the wrong key.
    ours = testing::make_keys(dir, "ours");
    other = testing::make_keys(dir, "other");
    ASSERT_FALSE(ours.encoded.empty());
    ASSERT_FALSE(other.encoded.empty());
    file = dir / "artifact";
    // The literal is split after \x7f because "E" is a hex digit and would be read as part of the
    // escape. The file has 17 + 100000 = 100017 bytes, enough to need many reads.
    testing::spill(file, std::string("\x7f"
                                     "ELF new program ") +
                             std::string(100000, 'z'));
  }
  TempDir dir;
  KeyPair ours, other;
  std::string file;
};

TEST_F(MinisignTest, CompiledInKeyForm) {
  // The configured form is the whole public key file in base64, comment line included.
  EXPECT_EQ(ours.encoded.size(), 152u);
  EXPECT_TRUE(parse_public_key(ours.encoded).ok());
  // The bare key line is accepted too.
  std::string line = testing::slurp(ours.public_file);
  // Skips the comment line. The key line encodes a 2-byte marker, an 8-byte key id and a 32-byte
  // key: 42 bytes, or 56 characters.
  line = line.substr(line.find('\n') + 1, 56);
  EXPECT_TRUE(parse_public_key(line).ok());
  // The bad keys are one cut at a multiple of four, one cut to a length base64 cannot have, one
  // with characters outside the alphabet, and one of the right length with the wrong content.
  for (std::string bad : {ours.encoded.substr(0, 100), ours.encoded.substr(0, 151),
                          std::string("not base64 at all!"), std::string(152, 'A')}) {
    EXPECT_FALSE(parse_public_key(bad).ok()) << bad;
  }
  // An empty key has its own message, so a build without one is not reported as having a damaged
  // one.
  EXPECT_NE(parse_public_key("").error().message.find("not configured"), std::string::npos);
}

TEST_F(MinisignTest, VerifiesPrehashedAndLegacy) {
  // A legacy signature covers the file's bytes, a prehashed one their BLAKE2b hash. Both must pass
  // the same two entry points.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    std::string text = testing::sign(ours, file, legacy);
    ASSERT_FALSE(text.empty());
    Result<Signature> sig = parse_signature(text);
    ASSERT_TRUE(sig.ok());
    EXPECT_EQ(sig->prehashed, !legacy);
    // Also in the manifest's one-line form.
    ASSERT_TRUE(parse_signature(testing::base64(text)).ok());
    PublicKey key = parse_public_key(ours.encoded).value();
    // Read in pieces of an odd size, as a download is read back.
    const std::string bytes = testing::slurp(file);
    std::size_t at = 0;
    // verify_stream calls this again and again for the next piece. `at` lives outside the lambda
    // so that the position survives between calls, and once it reaches the end the lambda returns
    // 0, which ends the stream.
    Result<void> good = verify_stream(key, sig.value(), [&](std::span<std::uint8_t> out) {
      // The smallest of three limits: the room offered, the odd piece size and what is left. Given
      // enough room, 100017 bytes come as twelve pieces of 7777 and a last one of 6693.
      std::size_t n = std::min<std::size_t>({out.size(), 7777, bytes.size() - at});
      std::memcpy(out.data(), bytes.data() + at, n);
      at += n;
      return Result<std::size_t>(n);
    });
    EXPECT_TRUE(good.ok()) << good.error().message;
    EXPECT_TRUE(verify_bytes(key, sig.value(), testing::slurp(file)).ok());
  }
}

TEST_F(MinisignTest, RefusesEveryTampering) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    std::string text = testing::sign(ours, file, legacy);
    ASSERT_FALSE(text.empty());
    PublicKey key = parse_public_key(ours.encoded).value();
    Signature sig = parse_signature(text).value();
    std::string bytes = testing::slurp(file);

    // Tampered file: one byte changed, one byte cut, one byte added.
    std::string flipped = bytes;
    // Flips the lowest bit of one byte, turning a "z" into "{" and leaving the length alone.
    flipped[5000] ^= 1;
    for (const std::string& changed : {flipped, bytes.substr(0, bytes.size() - 1), bytes + "x"}) {
      Result<void> r = verify_bytes(key, sig, changed);
      ASSERT_FALSE(r.ok());
      EXPECT_NE(r.error().message.find("does not match"), std::string::npos);
    }
    // Tampered signature and tampered trusted comment.
    Signature bad_sig = sig;
    // Changes one bit of the 64-byte signature while the key id and the comment stay right, so
    // only the curve check can notice.
    bad_sig.sig[10] ^= 0x40;
    EXPECT_FALSE(verify_bytes(key, bad_sig, bytes).ok());
    Signature bad_comment = sig;
    // The file and its signature still match here; the refusal comes from the second signature,
    // which covers the trusted comment.
    bad_comment.trusted_comment += " (edited)";
    EXPECT_FALSE(verify_bytes(key, bad_comment, bytes).ok());
    // The algorithm marker swapped: the other form's check fails.
    Signature swapped = sig;
    swapped.prehashed = !swapped.prehashed;
    EXPECT_FALSE(verify_bytes(key, swapped, bytes).ok());
    // Another key: refused by key id, and by the curve check when the id is forged.
    PublicKey other_key = parse_public_key(other.encoded).value();
    // The ids are compared first, which gives a clearer message than a failed signature would.
    Result<void> r = verify_bytes(other_key, sig, bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("another key"), std::string::npos);
    // With the id made equal, the check gets as far as the key itself, so a matching id alone is
    // not enough.
    other_key.key_id = key.key_id;
    EXPECT_FALSE(verify_bytes(other_key, sig, bytes).ok());
    // Signature text cut short or with a garbage line.
    EXPECT_FALSE(parse_signature(text.substr(0, text.size() / 2)).ok());
    std::string garbage = text;
    // Overwrites ten characters of the signature line with ten others, so the length stays right
    // and only the "!", which base64 does not have, makes it unreadable.
    garbage.replace(garbage.find('\n') + 1, 10, "!!garbage!");
    EXPECT_FALSE(parse_signature(garbage).ok());
  }
}

}  // namespace
}  // namespace velarix::update
