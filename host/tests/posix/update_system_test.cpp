// Replacing the program on disk: the private staging place, the package manager's
// copies, and a swap of the staged file after it was checked.
#include "posix/update_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "update/fixture.h"

namespace velarix {
namespace {

using update::testing::slurp;
using update::testing::spill;
using update::testing::TempDir;

// A copy counts as managed when its owner is not the user, or when it lies under /usr, whoever
// owns it. The /usrx row shows that the prefix has to end at a path separator, and the last row
// that user 0 gets no exception from the owner rule.
TEST(UpdateSystem, PackageManagersCopiesAreOtherUsersOrUnderUsr) {
  struct Case {
    const char* path;
    uid_t owner;
    uid_t user;
    bool managed;
  };
  const Case cases[] = {
      {"/home/a/apps/velarix", 1000, 1000, false},
      {"/opt/velarix/velarix", 0, 0, false},
      {"/usr/bin/velarix", 0, 0, true},  // root may write there; dpkg owns it
      {"/usr/bin/velarix", 0, 1000, true},
      {"/usr/local/bin/velarix", 0, 0, true},
      {"/usrx/velarix", 0, 0, false},
      {"/home/b/velarix", 1001, 1000, true},  // another user's copy
      {"/home/a/velarix", 1000, 0, true},     // root does not replace a user's copy
  };
  for (const Case& c : cases) {
    EXPECT_EQ(owned_by_package_manager(c.path, c.owner, c.user), c.managed)
        << c.path << " " << c.owner << " " << c.user;
  }
}

// Each test gets a fresh directory with app/velarix holding "old program" under mode 0751, an
// unusual mode, so that a replacement made with default permissions would show.
class StagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir / "app");
    program = dir / "app/velarix";
    spill(program, "old program");
    ::chmod(program.c_str(), 0751);
  }

  // Stages program, writes the bytes in one call and flushes them. A null return means staging
  // failed, so callers assert on the pointer before using it. Dropping the returned object clears
  // the staging place.
  std::unique_ptr<update::StagedProgram> stage_with(const std::string& bytes) {
    Result<std::unique_ptr<update::StagedProgram>> staged = system.stage(program);
    EXPECT_TRUE(staged.ok()) << staged.error().message;
    if (!staged) return nullptr;
    auto data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    EXPECT_TRUE(staged.value()->write({data, bytes.size()}).ok());
    EXPECT_TRUE(staged.value()->flush().ok());
    return std::move(staged.value());
  }

  std::vector<std::string> entries(const std::string& where) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(where))
      names.push_back(e.path().filename().string());
    return names;
  }

  // Reads by offset until a read yields nothing, with a buffer of five bytes so that even short
  // contents take several calls. If each read fills the buffer, "new program" arrives as 5, 5 and
  // 1 bytes at offsets 0, 5 and 10, and the read at 11 ends the loop.
  std::string read_back(update::StagedProgram& staged) {
    std::string out;
    std::uint8_t buf[5];
    for (;;) {
      Result<std::size_t> n = staged.read(out.size(), buf);
      EXPECT_TRUE(n.ok());
      if (!n || n.value() == 0) return out;
      out.append(reinterpret_cast<const char*>(buf), n.value());
    }
  }

  TempDir dir;
  std::string program;
  PosixUpdateSystem system;
};

TEST_F(StagingTest, InstallsThroughAPrivatePlaceKeepingTheMode) {
  auto staged = stage_with("new program");
  ASSERT_TRUE(staged);
  // The successor waits in a directory only this user can change.
  std::vector<std::string> names = entries(dir / "app");
  ASSERT_EQ(names.size(), 2u);
  // Directory order is unspecified, so the staging place is whichever of the two names is not the
  // program.
  std::string place = names[0] == "velarix" ? names[1] : names[0];
  EXPECT_TRUE(place.starts_with(".velarix-update-")) << place;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "app/" + place).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(read_back(*staged), "new program");

  ASSERT_TRUE(staged->install().ok());
  // The staging directory goes away with the object, so the listing is checked only after the
  // reset.
  staged.reset();
  EXPECT_EQ(slurp(program), "new program");
  ASSERT_EQ(::stat(program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(entries(dir / "app"), std::vector<std::string>{"velarix"});
}

TEST_F(StagingTest, AProgramReachedByALinkIsReplacedWhereItLives) {
  std::filesystem::create_symlink(program, dir / "link");
  // stage_with reads program, so from here on it stages through the link.
  program = dir / "link";
  auto staged = stage_with("new program");
  ASSERT_TRUE(staged && staged->install().ok());
  staged.reset();
  // A rename onto the link's own path would have turned the link into a regular file and left its
  // target old.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
  EXPECT_EQ(slurp(dir / "app/velarix"), "new program");
}

TEST_F(StagingTest, DiscardedWithoutATrace) {
  auto staged = stage_with("new program");
  ASSERT_TRUE(staged);
  staged.reset();
  EXPECT_EQ(slurp(program), "old program");
  EXPECT_EQ(entries(dir / "app"), std::vector<std::string>{"velarix"});
}

TEST_F(StagingTest, AFileSwappedInAfterTheCheckIsNotInstalled) {
  auto staged = stage_with("signed program");
  ASSERT_TRUE(staged);
  EXPECT_EQ(read_back(*staged), "signed program");  // what verification read
  // Then the staged name is pointed at another file.
  std::string place;
  for (const std::string& n : entries(dir / "app"))
    if (n != "velarix") place = dir / "app/" + n;
  spill(dir / "unsigned", "unsigned program");
  // The rename puts a different file under the staged name after the first one was read back, so
  // an install that went by name alone would put unchecked bytes in place.
  ASSERT_EQ(::rename((dir / "unsigned").c_str(), (place + "/velarix").c_str()), 0);
  Result<void> r = staged->install();
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("changed after it was checked"), std::string::npos);
  staged.reset();
  EXPECT_EQ(slurp(program), "old program");
  EXPECT_EQ(entries(dir / "app"), std::vector<std::string>{"velarix"});
}

TEST_F(StagingTest, ThePackageManagersCopiesAreRefusedBeforeAnythingIsWritten) {
  // Under /usr: refused for root too, also through a link.
  std::filesystem::create_symlink("/usr/bin/env", dir / "app/env-link");
  for (const char* path : {"/usr/bin/env", "env-link"}) {
    // The relative name is taken inside the test's app directory, the absolute one as it stands.
    std::string p = path[0] == '/' ? std::string(path) : dir / ("app/" + std::string(path));
    Result<std::unique_ptr<update::StagedProgram>> staged = system.stage(p);
    ASSERT_FALSE(staged.ok()) << p;
    EXPECT_EQ(staged.error().message, update::kPackageManaged);
  }
  // Giving a file to another user takes root's rights, so this half runs just for root.
  if (::geteuid() == 0) {
    // Another user's copy, which root could write.
    ASSERT_EQ(::chown(program.c_str(), 12345, 12345), 0);
    Result<std::unique_ptr<update::StagedProgram>> staged = system.stage(program);
    ASSERT_FALSE(staged.ok());
    EXPECT_EQ(staged.error().message, update::kPackageManaged);
  }
  EXPECT_EQ(entries(dir / "app").size(), 2u);  // the program and the link, nothing staged
}

}  // namespace
}  // namespace velarix
