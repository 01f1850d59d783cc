// A verified successor put in the program's place (no network): what is installed
// is what was verified, and every refusal leaves the program and its folder as they were.
#include "core/update/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "posix/update_system.h"
#include "update/fixture.h"

namespace velarix::update {
namespace {

using testing::slurp;
using testing::spill;

// Gives each test an installed "old program" and a fresh key pair. Keys and signed files lie in
// dir, outside dir/app, because expect_untouched() counts the entries beside the program and
// accepts only the program itself.
class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(testing::sh("minisign -v"), 0) << "minisign is needed (scripts/install-deps)";
    keys = testing::make_keys(dir, "release");
    // make_keys() leaves encoded empty when minisign fails, so this stops the test before an empty
    // key is parsed.
    ASSERT_FALSE(keys.encoded.empty());
    key = parse_public_key(keys.encoded).value();
    std::filesystem::create_directories(dir / "app");
    program = dir / "app/velarix";
    // The text must stay the one testing::expect_untouched() compares with.
    spill(program, "old program");
    ::chmod(program.c_str(), 0751);
  }

  // Reuses the one file "signed" for every call. That works because the Signature is parsed from
  // the text sign() has already read back, so a later call may overwrite the files.
  Signature signature_of(const std::string& bytes, const testing::KeyPair& by) {
    spill(dir / "signed", bytes);
    return parse_signature(testing::sign(by, dir / "signed", false)).value();
  }

  // Installs `bytes` (written in two pieces) as signed by `sig`.
  Result<void> install(const std::string& bytes, const Signature& sig) {
    return install_verified(system, program, key, sig, [&](StagedProgram& file) {
      auto data = reinterpret_cast<const std::uint8_t*>(bytes.data());
      std::span<const std::uint8_t> all(data, bytes.size());
      // For the 70017-byte program the pieces are 35008 and 35009 bytes; for an empty one both are
      // empty. A failed first write is returned at once.
      if (Result<void> r = file.write(all.first(bytes.size() / 2)); !r) return r;
      return file.write(all.subspan(bytes.size() / 2));
    });
  }

  void expect_untouched() { testing::expect_untouched(program); }

  testing::TempDir dir;
  testing::KeyPair keys;
  PublicKey key;
  std::string program;
  PosixUpdateSystem system;
  const std::string signed_program = testing::new_program(70000);
};

TEST_F(InstallTest, TheSignedProgramTakesThePlaceKeepingTheMode) {
  Result<void> r = install(signed_program, signature_of(signed_program, keys));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(slurp(program), signed_program);
  struct stat st {};
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  // The mask drops the file type bits. 0751 is the mode SetUp gave the old program, and not one
  // that a usual umask of 022 would produce for a new file.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
}

TEST_F(InstallTest, RefusalsLeaveTheProgram) {
  const Signature good = signature_of(signed_program, keys);
  const testing::KeyPair stranger = testing::make_keys(dir, "stranger");
  struct Case {
    const char* what;
    std::string bytes;
    Signature sig;
    const char* reason;
  };
  // Each case spoils one thing. The first swaps the byte at index 5000 and keeps the length; the
  // third has intact bytes and a genuine signature, but from a key other than the one install()
  // passes.
  const Case cases[] = {
      {"a byte changed", signed_program.substr(0, 5000) + "X" + signed_program.substr(5001), good,
       "does not match"},
      {"cut short", signed_program.substr(0, 1000), good, "does not match"},
      {"signed with another key", signed_program, signature_of(signed_program, stranger),
       "another key"},
      {"nothing written", "", good, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Result<void> r = install(c.bytes, c.sig);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().message.find(c.reason), std::string::npos) << r.error().message;
    // Checked after every case, so a file left behind is blamed on the case that left it.
    expect_untouched();
  }
}

TEST_F(InstallTest, AFailedFillLeavesTheProgram) {
  Result<void> r = install_verified(system, program, key, signature_of(signed_program, keys),
                                    [](StagedProgram&) { return Result<void>(Error{"HTTP 404"}); });
  ASSERT_FALSE(r.ok());
  // The signature is good, so the callback is the sole cause of failure, and its error must come
  // through without added words.
  EXPECT_EQ(r.error().message, "HTTP 404");
  expect_untouched();
}

}  // namespace
}  // namespace velarix::update
