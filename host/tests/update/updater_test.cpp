// The updater end to end against the loopback HTTPS server: check, install, the
// signed claim against the manifest, the build's own channel, the bridge commands.
#include "core/updater.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>

#include "core/bridge.h"
#include "posix/update_system.h"
#include "update/loopback.h"

namespace velarix::update {
namespace {

using testing::slurp;
using testing::spill;

// Packaging outranks the channel: the last row has neither address nor key, yet still answers
// kUpdatedByPackageManager and not kNoUpdateChannel. For the other rows one missing half is enough
// to have no channel.
TEST(UpdateCheck, ABuildWithoutItsOwnChannelSaysSoWithoutTheNetwork) {
  const std::string url = "https://127.0.0.1:9/latest.json";  // nothing answers there
  // This has the length of a real encoded key but does not parse as one. If the packaged build
  // read its key before answering, the message would be about the key instead.
  const std::string key = std::string(152, 'A');
  struct Case {
    const char* what;
    std::string manifest_url, public_key;
    bool package_managed;
    std::string_view answer;
  };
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
    // install() runs here after a failed check, and must repeat the channel's answer, not complain
    // that no update was found.
    Result<void> i = updater.install();
    ASSERT_FALSE(i.ok());
    EXPECT_EQ(i.error().message, c.answer);
    // One limit covers both calls. The exact message above already rules out a connection error as
    // the answer; the clock catches an attempt that hangs or retries first.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  }
}

// Gives each test a release key pair, an installed program in its own directory and a config that
// ties them to the loopback server. A test publishes a release, may then change config, and builds
// its Updater last, so that the Updater sees the change.
class UpdaterTest : public testing::LoopbackTest {
 protected:
  void SetUp() override {
    // The base goes first: the lines below need its directory, and server.url() needs its server.
    LoopbackTest::SetUp();
    ASSERT_EQ(testing::sh("minisign -v"), 0) << "minisign is needed (scripts/install-deps)";
    // The program sits alone in app/, so a test can count what an install leaves there, or make
    // the directory read-only, without touching the served files or the keys.
    std::filesystem::create_directories(dir / "app");
    keys = testing::make_keys(dir, "release");
    ASSERT_FALSE(keys.encoded.empty());

    exe = dir / "app/velarix";
    // The mode given next, 0751, is not one a newly created file gets by default, so a kept mode
    // can be told from a fresh one.
    spill(exe, "old program");
    ::chmod(exe.c_str(), 0751);

    config.manifest_url = server.url("latest.json");
    config.public_key = keys.encoded;
    config.executable = exe;
  }

  // Publishes `bytes` as the artifact, signed over `signed_bytes`, in a manifest of `version`;
  // the signed comment is the release's own unless `comment` says otherwise.
  void publish(const std::string& version, const std::string& bytes,
               const std::string& signed_bytes, const std::string& artifact_path = "velarix-new",
               std::string comment = {}) {
    // Only this file goes through minisign, while the server hands out `bytes`. Passing the same
    // text twice makes a good release; passing different texts makes a download that its signature
    // does not cover.
    spill(dir / "signed", signed_bytes);
    // The claim's file name is taken from the artifact's path, so the default comment agrees with
    // the URL written into the manifest.
    if (comment.empty())
      comment = testing::release_comment(version, "linux-x86_64", file_name_of(artifact_path));
    // Signs in the prehashed form (legacy is false) and leaves signed.minisig beside the file,
    // which a later test reads back.
    std::string sig = testing::sign(keys, dir / "signed", false, comment);
    ASSERT_FALSE(sig.empty());
    // The bytes land in velarix-new whatever artifact_path says; that argument changes only the
    // URL and the claimed file name.
    spill(dir / "www/velarix-new", bytes);
    // A signature text has several lines, so it is base64-encoded to fit into one JSON string.
    spill(dir / "www/latest.json",
          R"({"version":")" + version + R"(","notes":"新版本","pub_date":"2026-12-14T00:00:00Z",)" +
              R"("platforms":{"linux-x86_64":{"url":")" + server.url(artifact_path) +
              R"(","signature":")" + testing::base64(sig) + R"("}}})");
  }

  // The qualified name is needed: inside the class, this member hides the free function of the
  // same name.
  void expect_untouched() { testing::expect_untouched(exe); }

  // Returns the message of a check that must fail. gtest's ASSERT_ macros need a void function, so
  // a check that succeeds is recorded with EXPECT_ and gives an empty text, in which no expected
  // reason is found.
  std::string check_error() {
    Updater updater(config, system);
    auto r = updater.check();
    EXPECT_FALSE(r.ok());
    return r.ok() ? std::string() : r.error().message;
  }

  // For failures that must come after a successful check. Both calls go to one Updater, because
  // install() takes no argument and works from what check() found.
  std::string install_error() {
    Updater updater(config, system);
    auto r = updater.check();
    EXPECT_TRUE(r.ok() && r.value().has_value()) << (r.ok() ? "no update" : r.error().message);
    // EXPECT_ does not stop the function, so it has to leave here before installing without an
    // update.
    if (!r.ok() || !r.value()) return {};
    Result<void> i = updater.install();
    EXPECT_FALSE(i.ok());
    return i.ok() ? std::string() : i.error().message;
  }

  testing::KeyPair keys;
  PosixUpdateSystem system;
  std::string exe;
};

const std::string kNewProgram = testing::new_program(50000);

// These releases are properly signed, and the running version is 1.0.0. The check therefore
// succeeds with an empty optional, which is different from an error; 1.0.0-rc.1 counts as older
// because a pre-release ranks below its release.
TEST_F(UpdaterTest, UpToDateWhenTheVersionIsNotNewer) {
  for (const char* version : {"1.0.0", "0.9.9", "1.0.0-rc.1"}) {
    publish(version, kNewProgram, kNewProgram);
    Updater updater(config, system);
    auto r = updater.check();
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_FALSE(r.value().has_value()) << version;
    // With nothing found, install() must fail even though a signed artifact is on the server.
    EXPECT_FALSE(updater.install().ok());
  }
  expect_untouched();
}

TEST_F(UpdaterTest, InstallReplacesTheExecutableKeepingItsMode) {
  publish("1.1.0", kNewProgram, kNewProgram);
  Updater updater(config, system);
  auto r = updater.check();
  ASSERT_TRUE(r.ok()) << r.error().message;
  ASSERT_TRUE(r.value().has_value());
  EXPECT_EQ(r.value()->version, "1.1.0");
  EXPECT_EQ(r.value()->notes, "新版本");
  Result<void> i = updater.install();
  ASSERT_TRUE(i.ok()) << i.error().message;
  EXPECT_EQ(slurp(exe), kNewProgram);
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits, so an
  // added special bit would fail the comparison too.
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  std::size_t entries = 0;
  // One entry means that no temporary or backup file was left beside the program.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir / "app")) ++entries;
  EXPECT_EQ(entries, 1u);
}

// The claim and the manifest agree here, so the check passes; the difference shows only once
// install() has the downloaded bytes to verify.
TEST_F(UpdaterTest, SignatureMismatchLeavesTheProgram) {
  publish("1.1.0", kNewProgram, kNewProgram + "tampered");
  EXPECT_NE(install_error().find("does not match"), std::string::npos);
  expect_untouched();
}

// The release stays signed by the first key while the config now trusts a second. The key id
// inside the signature is enough to refuse it, with no artifact downloaded.
TEST_F(UpdaterTest, OtherKeyIsRefusedAtTheCheck) {
  publish("1.1.0", kNewProgram, kNewProgram);
  config.public_key = testing::make_keys(dir, "stranger").encoded;
  EXPECT_NE(check_error().find("another key"), std::string::npos);
  expect_untouched();
}

// In the table the signatures themselves are good and the manifest says 99.0.0; only the signed
// comment disagrees, each row in another way.
TEST_F(UpdaterTest, TheManifestCannotAnnounceWhatWasNotSigned) {
  struct Case {
    const char* what;
    std::string comment;
    const char* reason;
  };
  const Case cases[] = {
      {"an older signed build as 99.0.0 (rollback)",
       testing::release_comment("0.9.0", "linux-x86_64", "velarix-new"), "signed release is 0.9.0"},
      {"another platform's build",
       testing::release_comment("99.0.0", "windows-x86_64", "velarix-new"),
       "signed for windows-x86_64"},
      {"another file", testing::release_comment("99.0.0", "linux-x86_64", "velarix-debug"),
       "not the signed velarix-debug"},
      {"a comment that is no release claim", "velarix 0.9.0 windows-x86_64",
       "not signed as a release"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    publish("99.0.0", kNewProgram, kNewProgram, "velarix-new", c.comment);
    // Refused at the check: nothing is offered, nothing downloaded.
    EXPECT_NE(check_error().find(c.reason), std::string::npos);
    expect_untouched();
  }
  // A claim edited into the signature file breaks the signed comment.
  publish("1.1.0", kNewProgram, kNewProgram);
  std::string manifest = slurp(dir / "www/latest.json");
  std::string sig = slurp(dir / "signed.minisig");
  std::size_t at = sig.find("version:1.1.0");
  ASSERT_NE(at, std::string::npos);
  std::string edited = sig;
  // Both texts are 13 characters long, so the rest of the signature file keeps its place.
  edited.replace(at, 13, "version:1.2.0");
  // The manifest holds the signature encoded, so the old text is encoded again to find it there
  // and swap it for the edited one.
  std::string from = testing::base64(sig), to = testing::base64(edited);
  manifest.replace(manifest.find(from), from.size(), to);
  // The quotes make this 7 characters. The manifest's version is raised along with the claim, so
  // the two agree on 1.2.0 and only the signature over the comment can refuse it.
  std::size_t version = manifest.find("\"1.1.0\"");
  manifest.replace(version, 7, "\"1.2.0\"");
  spill(dir / "www/latest.json", manifest);
  EXPECT_NE(check_error().find("does not match its signed comment"), std::string::npos);
  expect_untouched();
}

TEST_F(UpdaterTest, ManifestProblemsAreTheChecksAnswer) {
  spill(dir / "www/broken.json", "{\"version\": \"1.1.0\", ");
  struct Case {
    const char* name;
    std::string url;
    const char* reason;
  };
  const Case cases[] = {
      {"invalid JSON", server.url("broken.json"), "not valid JSON"},
      // The page turns a failure naming the "url" into its manifest-unavailable sentence.
      {"plain http configured", "http://127.0.0.1:9/latest.json", "url is not https"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing listens on port 9, so an attempt to connect would give another message than the one
    // about the scheme.
    config.manifest_url = c.url;
    EXPECT_NE(check_error().find(c.reason), std::string::npos);
  }
}

// Creating or renaming a file needs write permission on its directory, so mode 0555 on app/ is
// enough to block the replacement, although the check still succeeds.
TEST_F(UpdaterTest, ProgramOwnedByTheSystemIsNotReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
  publish("1.1.0", kNewProgram, kNewProgram);
  ::chmod((dir / "app").c_str(), 0555);
  // The message is kept and judged only after the mode is restored, so that the temporary
  // directory can be removed afterwards.
  std::string e = install_error();
  ::chmod((dir / "app").c_str(), 0755);
  EXPECT_NE(e.find("软件包管理器"), std::string::npos) << e;
  expect_untouched();
}

// --- the bridge commands: work off the main loop, answers posted back to it ---

class LoopHost : public BridgeHost {
 public:
  // `replies` is not under the mutex. It is read on the test's thread, so settle() has to be
  // called there as well, from a posted task or from within on_message().
  void settle(const Reply& r) override { replies.push_back(r); }
  void emit(std::string_view, const nlohmann::json&) override {}
  void show_open_dialog(std::function<void(std::optional<std::string>)>) override {}
  Result<void> restart() override { return Error{"no"}; }
  // No update command should open files; a call ends the whole test run.
  FileOpener& files() override { std::abort(); }
  // May be called from a worker thread, hence the lock around the queue.
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex);
    posted.push_back(std::move(task));
    wake.notify_all();
  }
  // Runs posted tasks on this (the "main") thread until `count` replies arrived.
  bool run_until(std::size_t count, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // `count` is a total since the host was made, not a number of new replies; when it is already
    // reached, no task runs.
    while (replies.size() < count) {
      std::unique_lock lock(mutex);
      // The predicate covers a task posted before the wait began and a spurious wake-up. False
      // means that the queue was still empty at the deadline, which is shared by all rounds.
      if (!wake.wait_until(lock, deadline, [&] { return !posted.empty(); })) return false;
      auto task = std::move(posted.front());
      posted.pop_front();
      // Unlocked before the task runs, since a task that posts another would otherwise block on
      // the same mutex.
      lock.unlock();
      task();
    }
    return true;
  }

  std::vector<Reply> replies;
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> posted;
};

TEST_F(UpdaterTest, BridgeCommandsAnswerInOrder) {
  publish("1.1.0", kNewProgram, kNewProgram);
  LoopHost host;
  Bridge bridge{Grants::defaults(), host};
  install_service(bridge, updater_service(config, system));
  auto send = [&](std::uint64_t id, const char* cmd, const nlohmann::json& args) {
    // The message carries the bridge's own key, as one from the page would.
    nlohmann::json message = {{"key", bridge.key()}, {"id", id}, {"cmd", cmd}, {"args", args}};
    bridge.on_message(Origin{"main", "velarix://app/index.html"}, message.dump());
  };
  send(1, "update_check", nlohmann::json::object());
  send(2, "update_install", nlohmann::json::object());  // waits for the check before it
  // update_check takes no arguments, so this one is refused for its "force".
  send(3, "update_check", {{"force", true}});
  ASSERT_TRUE(host.run_until(3, std::chrono::seconds(20)));
  // Looked up by id, so the test does not depend on the order in which the replies were settled.
  std::map<std::uint64_t, Reply> by_id;
  for (const Reply& r : host.replies) by_id[r.id] = r;
  EXPECT_TRUE(by_id[1].ok);
  EXPECT_EQ(by_id[1].value["version"], "1.1.0");
  EXPECT_EQ(by_id[1].value["notes"], "新版本");
  EXPECT_EQ(by_id[1].value["currentVersion"], "1.0.0");
  // Success here also proves the order: an install that ran before the check had finished would
  // have had no update to install.
  EXPECT_TRUE(by_id[2].ok) << by_id[2].value;
  EXPECT_FALSE(by_id[3].ok);
  EXPECT_EQ(by_id[3].value, "unexpected argument");
  EXPECT_EQ(slurp(exe), kNewProgram);

  // A build without a channel answers so; the page says it does not update itself.
  Config unconfigured;
  // Installing a service again on the same bridge replaces the handlers, so message 4 reaches the
  // one without a channel.
  install_service(bridge, updater_service(unconfigured, system));
  send(4, "update_check", nlohmann::json::object());
  // Three replies are already there, so waiting for four means one more, and back() is it.
  ASSERT_TRUE(host.run_until(4, std::chrono::seconds(20)));
  EXPECT_FALSE(host.replies.back().ok);
  EXPECT_EQ(host.replies.back().value, kNoUpdateChannel);
}

}  // namespace
}  // namespace velarix::update
