/*
 * Drives the bridge between page and host with JSON messages and checks the answers, events and
 * file reads that come out. A message passes checks on its sender, id and key, then on its form
 * and the window's grants, before a service handles it. Reading a file takes two steps: a path
 * must first be granted by a drop or a finished dialog, and read_file then answers with a URL
 * whose token yields the opened file once. The host is a recording fake, but the files are real
 * ones in a temporary directory. The final tests cover the generated scripts and the absolute path
 * check.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "core/bridge.h"
#include "core/bridge_script.h"
#include "core/services.h"
#include "posix/posix_file.h"

namespace velarix {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Records what the bridge asks of its host, so tests can look at it afterwards. File access is not
// faked: it goes through the POSIX opener, which is why error texts from the system appear in the
// expected replies.
class FakeHost : public BridgeHost {
 public:
  void settle(const Reply& r) override { replies.push_back(r); }
  void emit(std::string_view event, const json& payload) override {
    events.emplace_back(std::string(event), payload);
  }
  void show_open_dialog(std::function<void(std::optional<std::string>)> done) override {
    // The callback is kept instead of called, so a dialog stays open until a test calls it with a
    // path or with nullopt.
    dialogs.push_back(std::move(done));
  }
  Result<void> restart() override {
    ++restarts;
    // Failing lets the test process carry on and gives the bridge an error to pass to the page.
    return Error{"exec failed"};
  }
  FileOpener& files() override { return opener; }

  std::vector<Reply> replies;
  std::vector<std::pair<std::string, json>> events;
  std::vector<std::function<void(std::optional<std::string>)>> dialogs;
  int restarts = 0;
  PosixFileOpener opener;
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's files.
    dir = fs::temp_directory_path() / ("velarix-bridge-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Every byte value occurs once, including zero and bytes that are not valid UTF-8, followed by
    // multibyte text. Any text conversion on the way to the reader would change the content.
    for (int i = 0; i < 256; ++i) content.push_back(static_cast<char>(i));
    content += "晴川文阅\n";
    picked = (dir / "picked.bin").string();
    other = (dir / "other.bin").string();
    std::ofstream(picked, std::ios::binary) << content;
    std::ofstream(other, std::ios::binary) << "secret";
    bridge = std::make_unique<Bridge>(Grants::defaults(), host);
    install_service(*bridge, dialog_service());
    install_service(*bridge, file_service());
    install_service(*bridge, process_service());
  }
  void TearDown() override { fs::remove_all(dir); }

  Disposition send(const json& msg, std::string_view uri = "velarix://app/index.html",
                   std::string_view window = "main") {
    return bridge->on_message({window, uri}, msg.dump());
  }
  // Adds the bridge's current key, so that a message built here gets past the key check. Tests of
  // missing or malformed fields write their JSON by hand.
  json call(std::uint64_t id, const std::string& cmd, json args) {
    return json{{"id", id}, {"cmd", cmd}, {"args", std::move(args)}, {"key", bridge->key()}};
  }
  // Needs at least one reply. The reference is good only until the next reply is stored or the
  // list is cleared.
  const Reply& last() { return host.replies.back(); }

  std::string read_all(const std::string& url) {
    std::string token = url.substr(url.rfind('/') + 1);
    std::unique_ptr<OpenedFile> f = bridge->take_read(token);
    if (!f) return "<none>";
    std::string out;
    std::uint8_t buf[100];
    for (;;) {
      auto n = f->read(buf);
      if (!n || n.value() == 0) break;
      out.append(reinterpret_cast<char*>(buf), n.value());
    }
    return out;
  }

  fs::path dir;
  std::string content, picked, other;
  // Declared before the bridge so that it is destroyed after it, as the bridge works with this
  // host.
  FakeHost host;
  std::unique_ptr<Bridge> bridge;
};

TEST_F(BridgeTest, MessagesWithoutUsableIdOrKeyAreIgnored) {
  std::string key = bridge->key();
  const char* texts[] = {
      "",
      "not json",
      "[1,2]",
      "42",
      "\"str\"",
      "{",
      R"({"cmd":"read_file","args":{}})",
      R"({"id":"7","cmd":"read_file","args":{}})",
      R"({"id":-1,"cmd":"read_file","args":{}})",
      R"({"id":1.5,"cmd":"read_file","args":{}})",
      R"({"id":0,"cmd":"read_file","args":{}})",
      R"({"id":9007199254740992,"cmd":"read_file","args":{}})",
      R"({"id":3,"cmd":"read_file","args":{}})",                // no key
      R"({"id":3,"cmd":"read_file","args":{},"key":"guess"})",  // wrong key
      R"({"id":3,"cmd":"read_file","args":{},"key":5})",
  };
  // Ignored also means silent: no reply is sent, not even an error. The rows with id 3 name a
  // known command and have a usable id, so there the key alone decides.
  for (const char* t : texts) {
    EXPECT_EQ(bridge->on_message({"main", "velarix://app/"}, t), Disposition::Ignored) << t;
  }
  EXPECT_TRUE(host.replies.empty());
}

TEST_F(BridgeTest, CapabilityCheckOnWindowAndDocument) {
  json msg = call(4, "open_dialog", json::object());
  EXPECT_EQ(send(msg, "https://evil.example/", "main"), Disposition::Ignored);
  EXPECT_EQ(send(msg, "velarix://application/", "main"), Disposition::Ignored);
  EXPECT_EQ(send(msg, "velarix://app", "main"), Disposition::Ignored);
  EXPECT_EQ(send(msg, "", "main"), Disposition::Ignored);
  EXPECT_EQ(send(msg, "velarix://app/index.html", "other"), Disposition::Ignored);
  EXPECT_TRUE(host.replies.empty());
  EXPECT_TRUE(host.dialogs.empty());
  EXPECT_EQ(send(msg), Disposition::Dispatched);
  EXPECT_EQ(host.dialogs.size(), 1u);
}

TEST_F(BridgeTest, RefusalsCarryTheirReason) {
  std::string key = bridge->key();
  // Each row must get exactly one error reply under its own id. The path with an embedded zero is
  // 8 bytes long and does start with a slash, yet it is refused, because a C file call would stop
  // at "/tmp/a". An option set to true is unsupported, one of the wrong type is invalid, and an
  // unknown one is unexpected.
  struct Case {
    json msg;
    std::string error;
  } cases[] = {
      {call(1, "open_external", {{"url", "https://x"}}), "unknown command: open_external"},
      {call(1, "plugin:fs|read_file", {{"path", picked}}), "unknown command: plugin:fs|read_file"},
      {call(1, "", json::object()), "unknown command: "},
      {json{{"id", 1}, {"key", key}}, "malformed message"},
      {json{{"id", 1}, {"cmd", 5}, {"key", key}}, "malformed message"},
      {json{{"id", 1}, {"cmd", "read_file"}, {"args", json::array({picked})}, {"key", key}},
       "malformed message"},
      {json{{"id", 1}, {"cmd", "read_file"}, {"args", {{"path", picked}}}, {"key", key}, {"x", 1}},
       "malformed message"},
      {call(1, "read_file", json::object()), "invalid argument: path"},
      {call(1, "read_file", {{"path", 17}}), "invalid argument: path"},
      {call(1, "read_file", {{"path", json::array({picked})}}), "invalid argument: path"},
      {call(1, "read_file", {{"path", ""}}), "invalid argument: path must be absolute"},
      {call(1, "read_file", {{"path", "relative/file.txt"}}),
       "invalid argument: path must be absolute"},
      {call(1, "read_file", {{"path", std::string("/tmp/a\0b", 8)}}),
       "invalid argument: path must be absolute"},
      {call(1, "read_file", {{"path", picked}, {"extra", true}}), "unexpected argument: extra"},
      {call(1, "read_file", {{"path", other}}), "path not permitted"},
      {call(1, "read_file", {{"path", "/etc/passwd"}}), "path not permitted"},
      {call(1, "open_dialog", {{"multiple", true}}), "unsupported option: multiple"},
      {call(1, "open_dialog", {{"directory", true}}), "unsupported option: directory"},
      {call(1, "open_dialog", {{"multiple", "no"}}), "invalid argument: multiple"},
      {call(1, "open_dialog", {{"filters", json::array()}}), "unexpected argument: filters"},
      {call(1, "restart", {{"now", true}}), "unexpected argument: now"},
  };
  for (const Case& c : cases) {
    host.replies.clear();
    // Either remaining result is accepted, because a service can also turn down a message after it
    // was dispatched, as the second dialog in a later test shows.
    EXPECT_NE(send(c.msg), Disposition::Ignored) << c.msg.dump();
    ASSERT_EQ(host.replies.size(), 1u) << c.msg.dump();
    EXPECT_FALSE(last().ok);
    EXPECT_EQ(last().id, 1u);
    EXPECT_EQ(last().value, c.error) << c.msg.dump();
  }
  EXPECT_TRUE(host.dialogs.empty());
}

TEST_F(BridgeTest, UngrantedCommandIsRefusedEvenWhenKnown) {
  Grants narrow;
  narrow.by_window["main"] = {"open_dialog"};
  Bridge b(narrow, host);
  install_service(b, file_service());
  install_service(b, dialog_service());
  // The service is installed and the path permitted, so the window's missing grant is the one
  // thing left to refuse the command.
  b.permit_read(picked);
  json msg = {{"id", 2}, {"cmd", "read_file"}, {"args", {{"path", picked}}}, {"key", b.key()}};
  EXPECT_EQ(b.on_message({"main", "velarix://app/"}, msg.dump()), Disposition::Refused);
  EXPECT_EQ(last().value, "command not permitted: read_file");
}

TEST_F(BridgeTest, PickedPathReadsOnceWithExactBytes) {
  ASSERT_EQ(send(call(5, "open_dialog", {{"multiple", false}, {"directory", false}})),
            Disposition::Dispatched);
  // A second dialog while one is open is refused.
  EXPECT_EQ(send(call(6, "open_dialog", json::object())), Disposition::Dispatched);
  // Request 6 is answered at once while request 5 stays pending. Calling the stored callback below
  // then settles 5 and grants the path in the same step.
  EXPECT_EQ(last().value, "dialog already open");
  ASSERT_EQ(host.dialogs.size(), 1u);
  host.dialogs[0](picked);
  EXPECT_TRUE(last().ok);
  EXPECT_EQ(last().id, 5u);
  EXPECT_EQ(last().value, picked);

  send(call(7, "read_file", {{"path", picked}}));
  ASSERT_TRUE(last().ok) << last().value;
  std::string url = last().value.at("url");
  EXPECT_TRUE(url.starts_with("velarix://app/__read/")) << url;
  EXPECT_EQ(url.size(), std::string("velarix://app/__read/").size() + 32);
  EXPECT_EQ(read_all(url), content);
  EXPECT_EQ(read_all(url), "<none>");  // one-time

  // The URL is used up but the grant is not: asking again opens the file anew under a different
  // token.
  send(call(8, "read_file", {{"path", picked}}));
  std::string url2 = last().value.at("url");
  EXPECT_NE(url2, url);
  EXPECT_EQ(read_all(url2), content);
  // Granting one path grants nothing beside it.
  send(call(9, "read_file", {{"path", other}}));
  EXPECT_EQ(last().value, "path not permitted");
}

TEST_F(BridgeTest, CancelledDialogResolvesNullAndGrantsNothing) {
  send(call(5, "open_dialog", json::object()));
  host.dialogs.at(0)(std::nullopt);
  // Cancelling counts as success with a null value, so the page can tell it from a failed command.
  EXPECT_TRUE(last().ok);
  EXPECT_TRUE(last().value.is_null());
  send(call(6, "open_dialog", json::object()));  // dialog no longer marked open
  // Had the dialog still been marked open, the request would have been refused and the count would
  // be 1.
  EXPECT_EQ(host.dialogs.size(), 2u);
}

TEST_F(BridgeTest, DropDeliversAllPathsAndGrantsThem) {
  std::string missing = (dir / "gone.txt").string();
  bridge->deliver_drop({picked, missing, "relative.txt"});
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].first, "file-drop");
  // The relative path is left out, while the missing file is still delivered. The extra
  // parentheses keep the macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(host.events[0].second, (json{{"paths", {picked, missing}}}));

  send(call(1, "read_file", {{"path", picked}}));
  ASSERT_TRUE(last().ok);
  EXPECT_EQ(read_all(last().value.at("url")), content);

  send(call(2, "read_file", {{"path", missing}}));
  EXPECT_FALSE(last().ok);
  // The system's error, not "path not permitted", shows that the path was granted and that opening
  // it is what failed.
  EXPECT_EQ(last().value, "No such file or directory");

  bridge->deliver_drop({dir.string()});
  send(call(3, "read_file", {{"path", dir.string()}}));
  EXPECT_EQ(last().value, "Is a directory");
}

// A grant belongs to the file that was dropped or picked, not to its name: a
// link re-pointed or a file replaced afterwards is not read in its place.
TEST_F(BridgeTest, GrantStaysWithTheGrantedFile) {
  const std::string decoy = (dir / "decoy.bin").string();
  std::ofstream(decoy, std::ios::binary) << "decoy";
  struct Case {
    const char* what;
    bool via_link;
    std::function<void(const std::string& granted)> after_grant;
    std::string expect;  // bytes read, or the rejection text
  } cases[] = {
      {"link re-pointed", true,
       [&](const std::string& link) {
         // The old link has to go first, since create_symlink fails when the name exists. Removing
         // a link leaves its target alone.
         fs::remove(link);
         fs::create_symlink(decoy, link);
       },
       "No such file or directory"},
      {"link target replaced by rename", true,
       [&](const std::string&) {
         // Copying beside the file and renaming over it puts a different file under the old name.
         // Writing into the existing file would keep its identity and so test something else.
         fs::copy_file(decoy, picked + ".new");
         fs::rename(picked + ".new", picked);
       },
       "No such file or directory"},
      {"file replaced by rename", false,
       [&](const std::string& path) {
         fs::copy_file(decoy, path + ".new");
         fs::rename(path + ".new", path);
       },
       "No such file or directory"},
      {"file removed", false, [&](const std::string& path) { fs::remove(path); },
       "No such file or directory"},
      {"file rewritten in place", false,
       [&](const std::string& path) {
         // Truncating and writing keeps the same file, so the grant holds and the new bytes are
         // read. A grant fixes which file is read, not what it contains.
         std::ofstream(path, std::ios::binary | std::ios::trunc) << "edited";
       },
       "edited"},
      {"link left alone", true, [](const std::string&) {}, content},
  };
  for (const Case& c : cases) {
    // Earlier cases may have replaced or removed this file, so its content is restored before each
    // grant.
    std::ofstream(picked, std::ios::binary | std::ios::trunc) << content;
    std::string granted = picked;
    if (c.via_link) {
      granted = (dir / "link.bin").string();
      fs::remove(granted);
      fs::create_symlink(picked, granted);
    }
    bridge->deliver_drop({granted});
    c.after_grant(granted);
    host.replies.clear();
    send(call(1, "read_file", {{"path", granted}}));
    ASSERT_EQ(host.replies.size(), 1u) << c.what;
    // Bytes and rejection text end up in one string, so a single comparison covers both outcomes.
    std::string got =
        last().ok ? read_all(last().value.at("url")) : last().value.get<std::string>();
    EXPECT_EQ(got, c.expect) << c.what;
  }

  // A new drop of the same name binds it to what it names now.
  const std::string link = (dir / "link.bin").string();
  fs::remove(link);
  fs::create_symlink(picked, link);
  bridge->deliver_drop({link});
  fs::remove(link);
  fs::create_symlink(decoy, link);
  // The second drop replaces the first binding, so the read below gives the decoy's bytes instead
  // of a rejection.
  bridge->deliver_drop({link});
  send(call(2, "read_file", {{"path", link}}));
  ASSERT_TRUE(last().ok) << last().value;
  EXPECT_EQ(read_all(last().value.at("url")), "decoy");

  // A picked path is bound the same way.
  send(call(3, "open_dialog", json::object()));
  host.dialogs.at(0)(link);
  fs::remove(link);
  fs::create_symlink(picked, link);
  send(call(4, "read_file", {{"path", link}}));
  EXPECT_EQ(last().value, "No such file or directory");
}

TEST_F(BridgeTest, ReadAnswerCarriesTheSize) {
  bridge->deliver_drop({picked});
  send(call(1, "read_file", {{"path", picked}}));
  ASSERT_TRUE(last().ok) << last().value;
  EXPECT_EQ(last().value.at("size"), content.size());
  // Sparse: the size is known without reading a byte.
  const std::string big = (dir / "big.bin").string();
  std::ofstream(big, std::ios::binary).close();
  // Growing an empty file this way gives it a length of 734,003,200 bytes without writing them.
  fs::resize_file(big, 700ull << 20);
  bridge->deliver_drop({big});
  send(call(2, "read_file", {{"path", big}}));
  ASSERT_TRUE(last().ok) << last().value;
  EXPECT_EQ(last().value.at("size"), 700ull << 20);
}

TEST_F(BridgeTest, UnfetchedReadsAreBounded) {
  bridge->deliver_drop({picked});
  std::vector<std::string> urls;
  // Asks for three reads more than may wait. Each request still succeeds, and room is made by
  // dropping the oldest: with a limit of N, the first of N + 3 URLs is dead while the newest
  // works.
  for (std::uint64_t i = 1; i <= Bridge::kMaxPendingReads + 3; ++i) {
    send(call(i, "read_file", {{"path", picked}}));
    urls.push_back(last().value.at("url"));
  }
  EXPECT_EQ(read_all(urls[0]), "<none>");  // oldest dropped
  EXPECT_EQ(read_all(urls.back()), content);
}

TEST_F(BridgeTest, RestartFailureIsReported) {
  send(call(3, "restart", json::object()));
  EXPECT_EQ(host.restarts, 1);
  EXPECT_FALSE(last().ok);
  EXPECT_EQ(last().value, "exec failed");
}

TEST(BridgeScript, AnswersAreValidJsonArguments) {
  // The value holds characters that could end or break a script string: a quote, a backslash, a
  // newline, U+2028 and a closing script tag.
  Reply r{12, true, json{{"url", "velarix://app/__read/ab"}, {"t", "a\"b\\c\n\u2028</script>"}}};
  std::string s = settle_script(r);
  std::string prefix = "void window.__VELARIX_HOST__.__settle(12,true,";
  ASSERT_TRUE(s.starts_with(prefix)) << s;
  ASSERT_TRUE(s.ends_with(");"));
  // Cuts off the prefix and the final two characters, ");", which leaves just the JSON argument to
  // parse back.
  std::string arg = s.substr(prefix.size(), s.size() - prefix.size() - 2);
  EXPECT_EQ(json::parse(arg), r.value);
  // The loop variable must be unsigned. Where char is signed, bytes from 0x80 up would be negative
  // and pass the comparison.
  for (unsigned char c : s) EXPECT_LT(c, 0x80);  // no raw line separators in the source

  EXPECT_EQ(settle_script({3, false, json("No such file or directory")}),
            "void window.__VELARIX_HOST__.__settle(3,false,\"No such file or directory\");");
  EXPECT_EQ(emit_script("file-drop", json{{"paths", {"/a"}}}),
            "void window.__VELARIX_HOST__.__emit(\"file-drop\",{\"paths\":[\"/a\"]});");
}

TEST(BridgeScript, EachBridgeHasItsOwnKeyInItsScript) {
  FakeHost h;
  Bridge a(Grants::defaults(), h), b(Grants::defaults(), h);
  EXPECT_EQ(a.key().size(), 32u);
  EXPECT_NE(a.key(), b.key());
  EXPECT_NE(a.script().find("'" + a.key() + "'"), std::string::npos);
  // Both bridges share one host, so this shows that the key belongs to the bridge and does not
  // leak into another one's script.
  EXPECT_EQ(a.script().find(b.key()), std::string::npos);
}

TEST(AbsolutePath, BothPlatformForms) {
  for (const char* p : {"/a", "/", "C:\\x", "c:/x", "\\\\server\\share"}) {
    EXPECT_TRUE(is_absolute_path(p)) << p;
  }
  // "C:x" depends on the current directory of that drive and a single leading backslash on the
  // current drive, so neither names a fixed place. "~/a" has meaning only to a shell.
  for (const char* p : {"", "a", "./a", "C:", "C:x", "\\a", "~/a"})
    EXPECT_FALSE(is_absolute_path(p)) << p;
}

}  // namespace
}  // namespace velarix
