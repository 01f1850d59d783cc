#include "core/update/signature.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "update/fixture.h"

namespace velarix::update {
namespace {

using testing::KeyPair;
using testing::TempDir;

// --- minisign signatures from Debian's minisign ---

class MinisignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(testing::sh("minisign -v"), 0) << "minisign is needed (scripts/install-deps)";
    ours = testing::make_keys(dir, "ours");
    other = testing::make_keys(dir, "other");
    ASSERT_FALSE(ours.encoded.empty());
    ASSERT_FALSE(other.encoded.empty());
    file = dir / "artifact";
    testing::spill(file, std::string("\x7f"
                                     "ELF new program ") +
                             std::string(100000, 'z'));
  }
  TempDir dir;
  KeyPair ours, other;
  std::string file;
};

TEST_F(MinisignTest, CompiledInKeyForm) {
  EXPECT_EQ(ours.encoded.size(), 152u);
  EXPECT_TRUE(parse_public_key(ours.encoded).ok());
  // The bare key line is accepted too.
  std::string line = testing::slurp(ours.public_file);
  line = line.substr(line.find('\n') + 1, 56);
  EXPECT_TRUE(parse_public_key(line).ok());
  for (std::string bad : {ours.encoded.substr(0, 100), ours.encoded.substr(0, 151),
                          std::string("not base64 at all!"), std::string(152, 'A')}) {
    EXPECT_FALSE(parse_public_key(bad).ok()) << bad;
  }
  EXPECT_NE(parse_public_key("").error().message.find("not configured"), std::string::npos);
}

TEST_F(MinisignTest, VerifiesPrehashedAndLegacy) {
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
    Result<void> good = verify_stream(key, sig.value(), [&](std::span<std::uint8_t> out) {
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
    flipped[5000] ^= 1;
    for (const std::string& changed : {flipped, bytes.substr(0, bytes.size() - 1), bytes + "x"}) {
      Result<void> r = verify_bytes(key, sig, changed);
      ASSERT_FALSE(r.ok());
      EXPECT_NE(r.error().message.find("does not match"), std::string::npos);
    }
    // Tampered signature and tampered trusted comment.
    Signature bad_sig = sig;
    bad_sig.sig[10] ^= 0x40;
    EXPECT_FALSE(verify_bytes(key, bad_sig, bytes).ok());
    Signature bad_comment = sig;
    bad_comment.trusted_comment += " (edited)";
    EXPECT_FALSE(verify_bytes(key, bad_comment, bytes).ok());
    // The algorithm marker swapped: the other form's check fails.
    Signature swapped = sig;
    swapped.prehashed = !swapped.prehashed;
    EXPECT_FALSE(verify_bytes(key, swapped, bytes).ok());
    // Another key: refused by key id, and by the curve check when the id is forged.
    PublicKey other_key = parse_public_key(other.encoded).value();
    Result<void> r = verify_bytes(other_key, sig, bytes);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find("another key"), std::string::npos);
    other_key.key_id = key.key_id;
    EXPECT_FALSE(verify_bytes(other_key, sig, bytes).ok());
    // Signature text cut short or with a garbage line.
    EXPECT_FALSE(parse_signature(text.substr(0, text.size() / 2)).ok());
    std::string garbage = text;
    garbage.replace(garbage.find('\n') + 1, 10, "!!garbage!");
    EXPECT_FALSE(parse_signature(garbage).ok());
  }
}

}  // namespace
}  // namespace velarix::update
