/*
 * Checks which links may leave the program, first in the two plain functions and then through the
 * bridge. is_external_url_allowed judges the address as a whole, and plain_mailto rebuilds mail
 * links from the parts that are kept. The OpenExternal tests send a JSON message through the
 * bridge to a RecordingHost, which notes the reply and the address that would have been opened, so
 * no program is started.
 */
#include "core/open_external.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/bridge.h"

namespace velarix {
namespace {

using nlohmann::json;

TEST(ExternalUrl, PrefixRuleIsByteExact) {
  struct Case {
    std::string url;
    bool allowed;
  };
  // The scheme must match in lower case from the first byte, and control characters are refused
  // anywhere. The explicit length 22 covers 20 bytes of address, the null and the x; without it
  // the string would end at the null. The last row is 20 bytes over the limit.
  const std::vector<Case> cases = {
      {"https://example.org/privacy", true},
      {"http://example.org/", true},
      {"mailto:someone@example.org?subject=%E6%A0%BC%E5%BC%8F&body=a%26b", true},
      {"https://", true},  // the bare prefix is handed on as it is
      {"HTTPS://example.org/", false},
      {"Https://example.org/", false},
      {" https://example.org/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org/", false},
      {"https:/example.org", false},
      {"mailto", false},
      {"", false},
      {"https://example.org/\nsecond line", false},
      {std::string("https://example.org/\0x", 22), false},
      {"https://example.org/\x7f", false},
      {"https://example.org/" + std::string(kMaxExternalUrlBytes, 'a'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_external_url_allowed(c.url), c.allowed) << c.url;
  }
}

TEST(ExternalUrl, MailLinksKeepOnlyAddressSubjectAndBody) {
  struct Case {
    std::string url;
    std::optional<std::string> plain;
  };
  // Kept fields come out in lower case with subject before body, whatever order they had. The
  // first of two equal fields wins, and one without "=" is dropped. Values stay escaped, so
  // "a%26b" does not turn into a new field. "%2541" decodes to "%41", which a second decoding
  // would change again, so it is refused.
  const std::vector<Case> cases = {
      // The format wish's own link: unchanged.
      {"mailto:a@example.org?subject=%E6%A0%BC%E5%BC%8F&body=a%26b%0A",
       "mailto:a@example.org?subject=%E6%A0%BC%E5%BC%8F&body=a%26b%0A"},
      {"mailto:a@example.org", "mailto:a@example.org"},
      {"mailto:a@example.org,b@example.org?body=x", "mailto:a@example.org,b@example.org?body=x"},
      {"mailto:?subject=x", "mailto:?subject=x"},
      // A document's link: attachments, copies and the rest dropped.
      {"mailto:a@example.org?attach=/home/u/.ssh/id_rsa&subject=hi",
       "mailto:a@example.org?subject=hi"},
      {"mailto:a@example.org?subject=hi&attachment=file:///etc/passwd&body=b",
       "mailto:a@example.org?subject=hi&body=b"},
      {"mailto:a@example.org?body=b&subject=s", "mailto:a@example.org?subject=s&body=b"},
      {"mailto:a@example.org?cc=c@example.org&bcc=d@example.org&x-attach=y",
       "mailto:a@example.org"},
      {"mailto:a@example.org?Subject=S&BODY=B", "mailto:a@example.org?subject=S&body=B"},
      {"mailto:a@example.org?subject=one&subject=two", "mailto:a@example.org?subject=one"},
      {"mailto:a@example.org?subject&body", "mailto:a@example.org"},
      {"mailto:a@example.org?subject=s#attach=x", "mailto:a@example.org?subject=s"},
      // An address that decodes into more fields is refused.
      {"mailto:a@example.org%3Fattach%3D%2Fetc%2Fpasswd", std::nullopt},
      {"mailto:a@example.org%26attach=x", std::nullopt},
      {"mailto:a@example.org%23x", std::nullopt},
      {"mailto:a@example.org%0Aattach:x", std::nullopt},
      {"mailto:a@example.org%2", std::nullopt},
      {"mailto:a@example.org%zz", std::nullopt},
      {"mailto:a@example.org%2541", std::nullopt},  // an escape of an escape
      {"https://example.org/?attach=x", std::nullopt},
  };
  for (const Case& c : cases) {
    // nullopt means the whole link is refused, which differs from a link that merely lost its
    // fields.
    EXPECT_EQ(plain_mailto(c.url), c.plain) << c.url;
  }
}

// A host without windows or programs: it stores replies and addresses for the tests to read, and
// answers the other requests with nothing or an error.
class RecordingHost : public BridgeHost {
 public:
  void settle(const Reply& r) override { replies.push_back(r); }
  void emit(std::string_view, const json&) override {}
  void show_open_dialog(std::function<void(std::optional<std::string>)> done) override {
    done(std::nullopt);
  }
  Result<void> restart() override { return Error{"no"}; }
  // Opening a link has no business with files, so a call here ends the test run at once.
  FileOpener& files() override { std::abort(); }
  Result<void> open_uri(const std::string& uri) override {
    // Recorded before the failure is returned, so opened lists attempts, including those that
    // fail.
    opened.push_back(uri);
    if (fail) return Error{"No application is registered as handling this file"};
    return {};
  }

  std::vector<Reply> replies;
  std::vector<std::string> opened;
  bool fail = false;
};

class OpenExternal : public ::testing::Test {
 protected:
  void SetUp() override { install_service(bridge, link_service()); }

  // Sends one open_external command with the bridge's own key and returns its reply. The reply
  // must arrive before on_message returns, and there must be exactly one.
  Reply call(const json& args) {
    // Only replies are cleared. opened keeps growing over several calls in one test.
    host.replies.clear();
    json message = {{"key", bridge.key()}, {"id", 7}, {"cmd", "open_external"}, {"args", args}};
    bridge.on_message(Origin{"main", "velarix://app/index.html"}, message.dump());
    EXPECT_EQ(host.replies.size(), 1u);
    return host.replies.empty() ? Reply{0, false, nullptr} : host.replies.back();
  }

  // Members are built in the order declared, so host must come before the bridge that is given it.
  RecordingHost host;
  Bridge bridge{Grants::defaults(), host};
};

TEST_F(OpenExternal, AcceptedUrlReachesTheHandlerUnchanged) {
  // Already in the rebuilt form, with subject before body and nothing else, so it should come
  // through byte for byte.
  const std::string mail =
      "mailto:a@example.org?subject=%E6%A0%BC%E5%BC%8F%E5%BB%BA%E8%AE%AE&body=x%0Ay";
  Reply r = call({{"url", mail}});
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.value.is_null());
  ASSERT_EQ(host.opened.size(), 1u);
  EXPECT_EQ(host.opened[0], mail);
}

TEST_F(OpenExternal, AMailLinkReachesTheHandlerRebuilt) {
  Reply r = call({{"url", "mailto:a@example.org?attach=%2Fetc%2Fpasswd&subject=s&body=b"}});
  EXPECT_TRUE(r.ok);
  ASSERT_EQ(host.opened.size(), 1u);
  EXPECT_EQ(host.opened[0], "mailto:a@example.org?subject=s&body=b");
  r = call({{"url", "mailto:a@example.org%3Fattach%3Dx"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "unsupported_url");
  // Still the one address from the first call: the refused link did not reach open_uri.
  EXPECT_EQ(host.opened.size(), 1u);
}

TEST_F(OpenExternal, RefusedUrlStartsNothing) {
  for (const char* url : {"file:///etc/hostname", "HTTPS://example.org", "javascript:void(0)"}) {
    Reply r = call({{"url", url}});
    EXPECT_FALSE(r.ok) << url;
    EXPECT_EQ(r.value, "unsupported_url") << url;
  }
  // Checked after the loop, so one look covers all three addresses.
  EXPECT_TRUE(host.opened.empty());
}

TEST_F(OpenExternal, BadArgumentsAreRejected) {
  // An empty object leaves url out, while the next call gives it the wrong type; both get the same
  // answer.
  EXPECT_EQ(call(json::object()).value, "invalid argument: url");
  EXPECT_EQ(call({{"url", 5}}).value, "invalid argument: url");
  // The address itself would pass, so the refusal comes from the extra argument alone.
  EXPECT_EQ(call({{"url", "https://a"}, {"extra", true}}).value, "unexpected argument: extra");
  EXPECT_TRUE(host.opened.empty());
}

TEST_F(OpenExternal, LaunchFailureAnswersWithTheSystemText) {
  // The address is accepted, so the error comes from open_uri, and its text must reach the page
  // unchanged.
  host.fail = true;
  Reply r = call({{"url", "https://example.org/"}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "No application is registered as handling this file");
}

}  // namespace
}  // namespace velarix
