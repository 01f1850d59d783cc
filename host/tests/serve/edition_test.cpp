/*
 * Checks when the browser edition of the program ends, how it hands files to its page, and what it
 * answers on its own paths. The page registry, the grants and the hand-over codec are tested as
 * plain objects, the registry with made-up times instead of a clock. The rest puts a
 * BrowserEdition behind a real server: opening a file yields a URL whose token can be fetched
 * once, and the alive, gone and quit posts decide when wait_until_done returns.
 */
#include "serve/edition.h"

#include <gtest/gtest.h>

#include <future>
#include <set>

#include "serve/handover.h"
#include "serve/memory_file.h"
#include "serve/serve_client.h"

namespace velarix::serve {
namespace {

using test::MemoryFile;
using TimePoint = PageRegistry::Clock::time_point;

// --- lifetime -----------------------------------------------------------------

constexpr PageTimes kTimes{150s, 10s, 120s};
const TimePoint t0{};

// kTimes gives, in order, the silence allowed to a page (150 s), the wait after the last goodbye
// (10 s) and the wait for a page that was asked for (120 s). Each step feeds a fresh registry
// events at chosen times and compares the exact deadline, so nothing sleeps.
TEST(PageRegistry, EndsWhenTheLastPageHasGoneForAWhile) {
  struct Step {
    const char* what;
    std::function<void(PageRegistry&)> act;
    TimePoint deadline;
  };
  const std::vector<Step> cases = {
      {"nothing awaited: at once", [](PageRegistry&) {}, t0},
      {"a start waits for its page", [](PageRegistry& r) { r.expect(t0); }, t0 + 120s},
      {"an arrived page keeps it while it speaks",
       [](PageRegistry& r) {
         r.expect(t0);
         r.alive("a", t0 + 2s);
         r.alive("a", t0 + 40s);
       },
       t0 + 40s + 150s},
      {"the last page's goodbye leaves time for a reload",
       [](PageRegistry& r) {
         r.expect(t0);
         r.alive("a", t0 + 2s);
         // No page is left, so the short wait applies: 5 + 10 = 15 s, well before the 152 s that
         // page a had earned by speaking.
         r.gone("a", t0 + 5s);
       },
       t0 + 15s},
      {"a reload is a new page that speaks at once",
       [](PageRegistry& r) {
         r.expect(t0);
         r.alive("a", t0 + 2s);
         r.gone("a", t0 + 5s);
         r.alive("b", t0 + 6s);
       },
       t0 + 6s + 150s},
      {"one of two pages leaving changes nothing",
       [](PageRegistry& r) {
         r.expect(t0);
         r.alive("a", t0 + 1s);
         r.alive("b", t0 + 3s);
         // Page a last spoke at 1 s and still has until 151 s; b's goodbye does not shorten that
         // to 4 + 10 = 14 s.
         r.gone("b", t0 + 4s);
       },
       t0 + 1s + 150s},
      {"a hand-over while a page is there waits for the new tab too",
       [](PageRegistry& r) {
         r.expect(t0);
         r.alive("a", t0 + 1s);
         // The new wait ends at 200 + 120 = 320 s, later than the 151 s page a has, and the later
         // one holds.
         r.expect(t0 + 200s);
       },
       t0 + 320s},
      {"an earlier start's page that never came is not waited for again",
       [](PageRegistry& r) {
         r.expect(t0);
         r.expect(t0 + 130s);
         // One arriving page settles both waits. Were the second start still awaited, the deadline
         // would be 130 + 120 = 250 s; instead the goodbye at 132 s gives 142 s.
         r.alive("a", t0 + 131s);
         r.gone("a", t0 + 132s);
       },
       t0 + 142s},
      {"a goodbye from a page never heard changes nothing",
       [](PageRegistry& r) {
         r.expect(t0);
         r.alive("a", t0 + 1s);
         r.gone("zz", t0 + 2s);
       },
       t0 + 151s},
  };
  for (const Step& c : cases) {
    PageRegistry r(kTimes, t0);
    c.act(r);
    EXPECT_EQ(r.deadline(), c.deadline) << c.what;
  }
}

// The cases accept letters, digits and hyphens up to 64 characters and refuse 65. A percent escape
// is not decoded first; the sign itself makes the id bad.
TEST(PageRegistry, PageIds) {
  for (const char* ok :
       {"a", "0f8e-Aa", "0123456789012345678901234567890123456789012345678901234567890123"}) {
    EXPECT_TRUE(is_page_id(ok)) << ok;
  }
  for (const char* bad : {"", "a b", "a/b", "a%20", "é",
                          "01234567890123456789012345678901234567890123456789012345678901234"}) {
    EXPECT_FALSE(is_page_id(bad)) << bad;
  }
}

TEST(PageRegistry, TracksABoundedNumberOfPages) {
  PageRegistry r(kTimes, t0);
  for (std::size_t i = 0; i < PageRegistry::kMaxPages + 10; ++i) {
    r.alive("p" + std::to_string(i), t0 + std::chrono::seconds(i));
  }
  EXPECT_EQ(r.pages(), PageRegistry::kMaxPages);
}

// --- grants -------------------------------------------------------------------

TEST(FileGrants, EachTokenServesOnceAndTheOldestGiveWay) {
  FileGrants grants;
  const std::string a = grants.grant(std::make_unique<MemoryFile>("A"), "a.txt");
  const std::string refused = grants.refuse("是一个文件夹");
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, refused);

  // take answers in two layers: an empty optional for a token that is unknown or already used, and
  // inside a filled one either the file or the reason it was refused. One take spends a refusal
  // just like a file.
  auto first = grants.take(a);
  ASSERT_TRUE(first && first->ok());
  EXPECT_EQ(first->value().name, "a.txt");
  EXPECT_EQ(first->value().file->size(), 1u);
  EXPECT_FALSE(grants.take(a));

  auto no = grants.take(refused);
  ASSERT_TRUE(no && !no->ok());
  EXPECT_EQ(no->error().message, "是一个文件夹");
  EXPECT_FALSE(grants.take(refused));

  std::vector<std::string> tokens;
  // Both earlier tokens are used up, so these are the only pending ones; the last is one over the
  // cap and pushes out the first.
  for (std::size_t i = 0; i < FileGrants::kMaxPending + 1; ++i) {
    tokens.push_back(grants.grant(std::make_unique<MemoryFile>("x"), "x"));
  }
  EXPECT_FALSE(grants.take(tokens.front())) << "the oldest unfetched grant was dropped";
  EXPECT_TRUE(grants.take(tokens.back()));
  EXPECT_FALSE(grants.take(""));
}

// --- hand-over messages ---------------------------------------------------------

TEST(Handover, MessagesRoundTripAndNothingElseDecodes) {
  // The explicit length keeps the NULs; without it the string would end after its first letter.
  const std::string path("C\0:\0\\\0x\0", 8);  // UTF-16LE, with NULs inside
  auto file = decode_request(encode(HandoverRequest{true, path}));
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->with_file);
  EXPECT_EQ(file->path, path);
  auto landing = decode_request(encode(HandoverRequest{}));
  ASSERT_TRUE(landing);
  EXPECT_FALSE(landing->with_file);
  auto url = decode_reply(encode(HandoverReply{true, "http://127.0.0.1:1/#open=ab"}));
  ASSERT_TRUE(url && url->ok);
  EXPECT_EQ(url->text, "http://127.0.0.1:1/#open=ab");
  auto refused = decode_reply(encode(HandoverReply{false, "ending"}));
  ASSERT_TRUE(refused && !refused->ok);

  // The base for the damaged messages below. The layout they show is a four-byte tag, one kind
  // letter, a four-byte length with its low byte first, then the path, so a message without a path
  // takes 9 bytes.
  const std::string good = encode(HandoverRequest{true, "p"});
  for (const std::string& bad : {
           std::string(), good.substr(0, good.size() - 1),  // cut short
           good + "x",                                      // trailing bytes
           "VLX2" + good.substr(4),                         // another protocol
           std::string("VLX1L\1\0\0\0x", 10),               // landing with a payload
           std::string("VLX1F\0\0\0\0", 9),                 // file without a path
           std::string("VLX1Q\0\0\0\0", 9),                 // unknown kind
           encode(HandoverRequest{true, std::string(kMaxHandoverBytes, 'p')}),  // too long
       }) {
    EXPECT_FALSE(decode_request(bad)) << testing::PrintToString(bad);
  }
  EXPECT_FALSE(decode_reply(good)) << "a request is no reply";
}

// --- the program's own paths, over a real server --------------------------------

TEST(DispositionName, EscapesAllButPlainCharacters) {
  EXPECT_EQ(disposition_name("a-b_c.PDF"), "UTF-8''a-b_c.PDF");
  // Escapes are made per UTF-8 byte, three for each Chinese character. The quote and the semicolon
  // are escaped too, as they have a meaning of their own in the header.
  EXPECT_EQ(disposition_name("报告 1\";.txt"), "UTF-8''%E6%8A%A5%E5%91%8A%201%22%3B.txt");
}

// A BrowserEdition behind a running server on a free port. The port is known only once the server
// is bound, so the edition learns it afterwards, before a test asks for a URL. The member run is
// declared after edition and so destroyed first, which stops the server while the edition still
// exists.
struct Served {
  std::shared_ptr<BrowserEdition> edition;
  std::unique_ptr<Running> run;
  std::string host;

  explicit Served(PageTimes times = {}) : edition(std::make_shared<BrowserEdition>(times)) {
    run = std::make_unique<Running>(AssetStore::compiled(), Limits{}, edition);
    edition->listening_on(run->server->port());
    host = "127.0.0.1:" + std::to_string(run->server->port());
  }

  // A request as the page's own fetch sends it, with `extra` header lines.
  std::string send(const std::string& method, const std::string& target,
                   const std::string& extra = "Sec-Fetch-Site: same-origin\r\n") const {
    return run->exchange(method + " " + target + " HTTP/1.1\r\nHost: " + host +
                         "\r\nConnection: close\r\n" + extra + "\r\n");
  }
  std::string token_of(const std::string& url) const {
    const std::string tag = "/#open=";
    return url.substr(url.find(tag) + tag.size());
  }
};

TEST(BrowserEditionServe, AGrantedFileIsServedOnceWithItsName) {
  Served s;
  std::string bytes(300 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
  auto url = s.edition->open_file(std::make_unique<MemoryFile>(bytes), "年报 2024.pdf");
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->starts_with("http://" + s.host + "/#open=")) << *url;
  const std::string token = s.token_of(*url);

  // A HEAD, another method or a query spends nothing.
  EXPECT_EQ(status_of(s.send("HEAD", "/__velarix/open/" + token)), 405);
  EXPECT_EQ(status_of(s.send("POST", "/__velarix/open/" + token)), 405);
  EXPECT_EQ(status_of(s.send("GET", "/__velarix/open/" + token + "?x")), 404);

  const std::string r = s.send("GET", "/__velarix/open/" + token);
  EXPECT_EQ(status_of(r), 200);
  EXPECT_EQ(header_of(r, "Content-Length"), std::to_string(bytes.size()));
  EXPECT_EQ(header_of(r, "Content-Disposition"),
            "attachment; filename*=UTF-8''%E5%B9%B4%E6%8A%A5%202024.pdf");
  EXPECT_EQ(header_of(r, "Cache-Control"), "no-store");
  EXPECT_EQ(header_of(r, "Content-Security-Policy"), "<absent>");
  EXPECT_TRUE(body_of(r) == bytes);

  EXPECT_EQ(status_of(s.send("GET", "/__velarix/open/" + token)), 404) << "never again";
}

TEST(BrowserEditionServe, ARefusedFileSaysWhyOnce) {
  Served s;
  auto url = s.edition->open_refused("a folder");
  ASSERT_TRUE(url);
  const std::string r = s.send("GET", "/__velarix/open/" + s.token_of(*url));
  EXPECT_EQ(status_of(r), 403);
  EXPECT_EQ(body_of(r), "a folder");
  EXPECT_EQ(status_of(s.send("GET", "/__velarix/open/" + s.token_of(*url))), 404);
}

TEST(BrowserEditionServe, NoOtherNameReachesAGrant) {
  Served s;
  auto url = s.edition->open_file(std::make_unique<MemoryFile>("secret"), "s.txt");
  const std::string token = s.token_of(*url);
  std::string upper = token;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& t : {
           "/__velarix/open/" + upper,
           "/__velarix/open/" + token + "/",
           "/__velarix/open/" + token + "::$DATA",
           "/__velarix/open/" + token.substr(0, 31),
           "/__velarix/open/x/../" + token,
           "/__velarix/open/%2e%2e/open/" + token,
           "/__velarix/OPEN/" + token,
           "/__velarix//open/" + token,
           "/__velarix/open/" + token.substr(0, 6) + "~1",
           "/open/" + token,
           "/" + token,
       }) {
    const std::string r = s.send("GET", t);
    // Only the body is checked, since a path that no grant claims may be answered with the store's
    // entry page and status 200.
    EXPECT_EQ(body_of(r).find("secret"), std::string::npos) << t;
  }
  EXPECT_EQ(status_of(s.send("GET", "/__velarix/open/" + token)), 200) << "still unspent";
}

TEST(BrowserEditionServe, OnlyThisOriginIsAnswered) {
  Served s;
  auto url = s.edition->open_file(std::make_unique<MemoryFile>("x"), "x");
  const std::string open = "/__velarix/open/" + s.token_of(*url);
  struct Case {
    const char* what;
    std::string head;
  };
  for (const Case& c : {
           Case{"another site's page", "Host: " + s.host + "\r\nSec-Fetch-Site: cross-site\r\n"},
           Case{"a sibling site", "Host: " + s.host + "\r\nSec-Fetch-Site: same-site\r\n"},
           Case{"another origin", "Host: " + s.host + "\r\nOrigin: http://evil.example\r\n"},
           Case{"a rebound name", "Host: evil.example:" + s.host.substr(10) + "\r\n"},
           Case{"localhost", "Host: localhost:" + s.host.substr(10) + "\r\n"},
       }) {
    for (const std::string& req : {std::string("POST /__velarix/quit"),
                                   std::string("POST /__velarix/alive?page=a"), "GET " + open}) {
      const std::string r =
          s.run->exchange(req + " HTTP/1.1\r\n" + c.head + "Connection: close\r\n\r\n");
      EXPECT_EQ(status_of(r), 403) << c.what << ": " << req;
    }
  }
  // Three requests under each of five heads make fifteen refusals, and none took effect: no quit
  // is under way, and the grant is still there for the fetch below.
  EXPECT_FALSE(s.edition->quitting());
  // A plain client that says nothing of its origin is this machine's own.
  EXPECT_EQ(status_of(s.send("GET", open, "")), 200);
}

TEST(BrowserEditionServe, OwnPathsAnswerNothingElse) {
  Served s;
  for (const auto& [req, code] : std::vector<std::pair<std::string, int>>{
           {"GET /__velarix/alive?page=a", 405},
           {"POST /__velarix/alive", 400},
           {"POST /__velarix/alive?page=a%20b", 400},
           {"POST /__velarix/alive?page=a&x=1", 400},
           {"POST /__velarix/quit?now", 400},
           {"POST /__velarix/nothing", 404},
           {"GET /__velarix/", 404},
           {"GET /__velarix/open/", 404},
       }) {
    const std::size_t sp = req.find(' ');
    EXPECT_EQ(status_of(s.send(req.substr(0, sp), req.substr(sp + 1))), code) << req;
  }
  // The path and query are good here; it is the two-byte body that earns the 400.
  const std::string body =
      s.run->exchange("POST /__velarix/alive?page=a HTTP/1.1\r\nHost: " + s.host +
                      "\r\nContent-Length: 2\r\n\r\nhi");
  EXPECT_EQ(status_of(body), 400);
  // The store answers as ever.
  EXPECT_EQ(header_of(s.send("GET", "/"), "Content-Security-Policy"), std::string(kCspHeader));
}

TEST(BrowserEditionServe, QuitFromThePageEndsTheWaitAndNoTabOpensAfter) {
  Served s;
  ASSERT_TRUE(s.edition->open_landing());
  // The future comes from std::async, so its destructor waits for the task. It is declared after s
  // and goes first, while the server and the edition are still alive.
  auto done = std::async(std::launch::async, [&] { s.edition->wait_until_done(); });
  EXPECT_EQ(status_of(s.send("POST", "/__velarix/alive?page=a")), 204);
  EXPECT_EQ(done.wait_for(200ms), std::future_status::timeout);
  EXPECT_EQ(status_of(s.send("POST", "/__velarix/quit")), 204);
  EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(s.edition->open_landing());
  EXPECT_FALSE(s.edition->open_file(std::make_unique<MemoryFile>("x"), "x"));
}

TEST(BrowserEditionServe, EndsOnceTheLastPageHasGone) {
  // The three waits are far enough apart to tell which one ended it: 2 s of silence, 300 ms after
  // a goodbye, 3 s for the first page.
  Served s(PageTimes{2s, 300ms, 3s});
  ASSERT_TRUE(s.edition->open_landing());
  auto done = std::async(std::launch::async, [&] { s.edition->wait_until_done(); });
  EXPECT_EQ(status_of(s.send("POST", "/__velarix/alive?page=a")), 204);
  EXPECT_EQ(status_of(s.send("POST", "/__velarix/gone?page=a")), 204);
  const auto left = PageRegistry::Clock::now();
  ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
  const auto waited = PageRegistry::Clock::now() - left;
  // The clock is read once the goodbye was answered, a little after the 300 ms began, hence 50 ms
  // of slack.
  EXPECT_GE(waited, 250ms);
  EXPECT_LT(waited, 2s) << "the goodbye, not the start's wait, decided";
}

}  // namespace
}  // namespace velarix::serve
