/*
 * Sends raw requests to the loopback server and checks what comes back: the served assets, the
 * policy header, the answers to malformed input, and the limits on connections and time. The plain
 * cases share one server that runs for the whole suite, while the limit cases each start their own
 * with changed settings. The last two start the built program as a child process, learn its port
 * from the line it prints and stop it with a signal.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <system_error>
#include <thread>

#include "core/csp.h"
#include "serve/http_server.h"
#include "serve/serve_client.h"
#include "test_store.h"

namespace velarix::serve {
namespace {

// One server answers all tests of the suite, so a test must not stop it or leave a connection
// open. It is held in static raw pointers from suite set-up to tear-down.
class ServeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto s = Server::bind_loopback(0, AssetStore::compiled(), kCspHeader);
    ASSERT_TRUE(s.ok()) << s.error().message;
    server = std::move(s.value()).release();
    loop = new std::thread([] { server->run(); });
  }
  static void TearDownTestSuite() {
    // The loop thread uses the server, so stop has to make run return and the join has to finish
    // before either is deleted.
    server->stop();
    loop->join();
    delete loop;
    delete server;
  }

  // Sends raw bytes, half-closes, returns everything the server answered.
  static std::string exchange(const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server->port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "<connect>";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string out;
    char buf[8192];
    // Reads without a time limit until the server closes. The half-close before it tells the
    // server that no further request follows, which ends a connection that would otherwise be kept
    // alive.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, n);
    ::close(fd);
    return out;
  }
  static Server* server;
  static std::thread* loop;
};

Server* ServeTest::server = nullptr;
std::thread* ServeTest::loop = nullptr;

std::string index_html() {
  const AssetStore& s = AssetStore::compiled();
  auto b = s.decompress(*s.find("/index.html"));
  return {b.value().begin(), b.value().end()};
}

TEST_F(ServeTest, BoundToLoopbackOnly) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(server->listen_fd(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
  EXPECT_EQ(addr.sin_family, AF_INET);
  EXPECT_EQ(ntohl(addr.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_NE(server->port(), 0);
}

TEST_F(ServeTest, ServesStoreWithPolicyOnHtml) {
  std::string r = exchange("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(status_of(r), 200);
  EXPECT_EQ(header_of(r, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(header_of(r, "Content-Security-Policy"), std::string(kCspHeader));
  EXPECT_EQ(body_of(r), index_html());

  std::string h = exchange("HEAD /index.html?x=1 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(status_of(h), 200);
  EXPECT_EQ(header_of(h, "Content-Length"), std::to_string(index_html().size()));
  EXPECT_EQ(body_of(h), "");
}

TEST_F(ServeTest, NonHtmlAssetHasNoPolicyHeader) {
  for (const AssetEntry& e : AssetStore::compiled().entries()) {
    if (e.path.ends_with(".html")) continue;
    std::string r = exchange("GET " + std::string(e.path) + " HTTP/1.0\r\n\r\n");
    EXPECT_EQ(status_of(r), 200) << e.path;
    EXPECT_EQ(header_of(r, "Content-Security-Policy"), "<absent>") << e.path;
    EXPECT_EQ(body_of(r).size(), e.raw_size) << e.path;
    break;
  }
}

TEST_F(ServeTest, TraversalGetsEntryDocument) {
  for (const char* t : {"/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/..%2f..%2fetc%2fpasswd",
                        "/..\\..\\etc\\passwd"}) {
    // Climbs written plainly, percent-encoded or with backslashes all end at the entry page, with
    // 200 rather than an error, so none of them shows a file from disk.
    std::string r = exchange(std::string("GET ") + t + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(status_of(r), 200) << t;
    EXPECT_EQ(body_of(r), index_html()) << t;
  }
}

TEST_F(ServeTest, BadRequestsAreAnsweredNotFatal) {
  // The codes tell the reasons apart: 405 for a method other than GET and HEAD, 505 for HTTP of an
  // unsupported version, 431 for a head that is too large, and 400 for the malformed rest. A GET
  // with a body gets 400 as well, even when its length is right.
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", 405},
      {"DELETE /index.html HTTP/1.1\r\nHost: x\r\n\r\n", 405},
      {"garbage\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\n\r\n", 400},  // no Host
      {"GET http://x/ HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"GET  / HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"GET / HTTP/2.0\r\nHost: x\r\n\r\n", 505},
      {"GET / FTP/1.0\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nno colon here\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: abc\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", 400},
      {std::string("GET /\0 HTTP/1.1\r\nHost: x\r\n\r\n", 29), 400},
      {"G\xC3\xA9T / HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: x\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", 431},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(status_of(exchange(c.request)), c.status) << c.request.substr(0, 60);
  }
  // An unterminated head is simply closed once the client stops.
  EXPECT_EQ(exchange("GET / HTTP/1.1\r\nHost: x\r\n"), "");
  // Still serving.
  EXPECT_EQ(status_of(exchange("GET / HTTP/1.0\r\n\r\n")), 200);
}

TEST_F(ServeTest, KeepAliveAnswersPipelinedRequests) {
  // The first request says nothing of the connection, and HTTP/1.1 keeps it open by default; the
  // second closes it. The later search starts one past the first match so that it has to find
  // another status line.
  std::string r = exchange(
      "GET / HTTP/1.1\r\nHost: x\r\n\r\nHEAD / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::size_t first = r.find("HTTP/1.1 200");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(r.find("HTTP/1.1 200", first + 1), std::string::npos);
}

TEST(ParseRequestHead, Fields) {
  // The parser takes the head without its closing blank line. "Close" with a capital still ends
  // keep-alive, so letter case does not matter in that value.
  auto p = parse_request_head("GET /a?b HTTP/1.1\r\nHost: h\r\nConnection: Close");
  ASSERT_TRUE(std::holds_alternative<Request>(p));
  const Request& r = std::get<Request>(p);
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/a?b");
  EXPECT_FALSE(r.keep_alive);
  EXPECT_FALSE(r.has_body);
}

// Reads the count from the kernel's status text for this process. "Threads:" is eight characters
// long and stoi skips the blanks after it; -1 means the line was not found.
int process_threads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return -1;
}

// Loopback load, bounded in count (4 slow + 1 + 40 clients) and time (a few seconds).
TEST(ServeLimits, ConnectionCapAndWholeHeadDeadline) {
  Limits limits;
  limits.max_connections = 4;
  limits.head_deadline = 600ms;
  Running run(AssetStore::compiled(), limits);
  Server& server = *run.server;

  // Four clients take every slot and trickle their heads a byte every 50 ms.
  std::vector<int> slow;
  for (int i = 0; i < 4; ++i) {
    slow.push_back(connect_to(server.port()));
    ASSERT_GE(slow.back(), 0);
  }
  const Clock::time_point slow_start = Clock::now();
  std::atomic<bool> trickling{true};
  std::thread trickler([&] {
    const std::string head = "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: ";
    // Past the fixed text the loop sends "a" without end, so the head stays incomplete. At a byte
    // every 50 ms only about 12 bytes are out when the 600 ms deadline strikes, and each of them
    // would restart a timeout that measured idle time instead.
    for (std::size_t i = 0; trickling; ++i) {
      char c = i < head.size() ? head[i] : 'a';
      for (int fd : slow) ::send(fd, &c, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(50ms);
    }
  });
  for (int i = 0; i < 100 && server.active() < 4; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(server.active(), 4u);

  // A complete request beyond the cap waits while the slots are held...
  int late = connect_to(server.port());
  ASSERT_GE(late, 0);
  const std::string get = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  ::send(late, get.data(), get.size(), MSG_NOSIGNAL);
  // The kernel can complete a connection from the listen queue, so the connect alone proves
  // nothing. 250 ms is well inside the 600 ms for which the slow clients may hold their slots.
  EXPECT_FALSE(readable_within(late, 250ms)) << "answered beyond the connection cap";
  EXPECT_EQ(server.active(), 4u);

  // ...the trickling clients are dropped at the head deadline although bytes keep coming...
  for (int fd : slow) {
    std::string got = read_until_closed(fd, 3s);
    EXPECT_NE(got, "<open>") << "trickling client kept its connection";
    // The 408 can be lost: closing a socket that has unread bytes resets the connection, and the
    // client may then see no data. An empty answer therefore passes as long as the connection
    // ended.
    if (!got.empty()) {
      EXPECT_TRUE(got.starts_with("HTTP/1.1 408 ")) << got.substr(0, 40);
    }
  }
  const auto held = Clock::now() - slow_start;
  // The clock starts after all four connects, so the wait may look a little shorter than 600 ms,
  // hence 550.
  EXPECT_GE(held, 550ms);
  EXPECT_LT(held, 2500ms);
  // The trickler has to end before the sockets are closed, as a send to a closed number could
  // reach a socket opened later.
  trickling = false;
  trickler.join();
  for (int fd : slow) ::close(fd);

  // ...and then the waiting request is served.
  std::string answer = read_until_closed(late, 3s);
  ::close(late);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << answer.substr(0, 40);

  // A burst of 40 clients: all answered, never more than 4 connection threads.
  for (int i = 0; i < 200 && server.active() > 0; ++i) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(300ms);  // threads of earlier connections finish exiting
  const int base = process_threads();
  std::atomic<bool> sampling{true};
  std::atomic<std::size_t> peak_active{0};
  std::atomic<int> peak_threads{0};
  std::thread sampler([&] {
    while (sampling) {
      peak_active = std::max(peak_active.load(), server.active());
      peak_threads = std::max(peak_threads.load(), process_threads());
      std::this_thread::sleep_for(1ms);
    }
  });
  // All 40 requests are sent before an answer is read, so that clients pile up beyond the four
  // slots.
  std::vector<int> burst;
  for (int i = 0; i < 40; ++i) {
    int fd = connect_to(server.port());
    ASSERT_GE(fd, 0);
    ::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
    burst.push_back(fd);
  }
  int ok = 0;
  for (int fd : burst) {
    ok += read_until_closed(fd, 5s).starts_with("HTTP/1.1 200 ") ? 1 : 0;
    ::close(fd);
  }
  sampling = false;
  sampler.join();
  EXPECT_EQ(ok, 40);
  EXPECT_LE(peak_active.load(), 4u);
  // The sampler, the four slots, and at most as many threads that have given
  // their slot back but not yet exited.
  EXPECT_LE(peak_threads.load(), base + 1 + 4 + 4);
}

TEST(ServeLimits, ThreadStartFailureIsAnswered503) {
  std::atomic<bool> fail{true};
  Limits limits;
  // The flag is atomic because the server reads it in this hook while the test changes it. The
  // exception is of the type std::thread throws when the system has no thread to give.
  limits.start_thread = [&](std::function<void()> work) {
    if (fail) throw std::system_error(EAGAIN, std::generic_category(), "thread");
    std::thread(std::move(work)).detach();
  };
  Running run(AssetStore::compiled(), limits);
  const std::string get = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  for (int i = 0; i < 3; ++i) {
    std::string r = run.exchange(get);
    EXPECT_TRUE(r.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << r.substr(0, 40);
  }
  // Each refused connection gives its slot back.
  for (int i = 0; i < 100 && run.server->active() > 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(run.server->active(), 0u);
  fail = false;
  EXPECT_TRUE(run.exchange(get).starts_with("HTTP/1.1 200 "));
}

// HEAD answers from the table's sizes: an entry whose stream breaks after
// its first bytes still gets its headers, while GET finds the damage.
TEST(ServeLimits, HeadDoesNotDecompress) {
  // Letters that do not compress away, so half the stream is far past the first bytes.
  std::string text(200'000, ' ');
  std::uint32_t x = 1;
  for (char& ch : text) ch = static_cast<char>('a' + ((x = x * 1103515245u + 12345u) >> 16) % 26);
  // "/module" has no extension, so its type has to come from these first bytes. HEAD thus needs
  // the start of the stream even though it leaves the rest alone.
  const std::string wasm = std::string("\x00\x61\x73\x6D\x01\x00\x00\x00", 8) + text;
  test::TestStore s({{"/index.html", "<html></html>"}, {"/big.js", text}, {"/module", wasm}});
  for (AssetEntry& e : s.entries()) {
    // Halving the stored size cuts the compressed stream short, while raw_size keeps the full
    // length that HEAD reports.
    if (e.path != "/index.html") e.size /= 2;
  }
  AssetStore broken(s.entries());
  Running run(broken);
  struct Case {
    const char* path;
    const char* type;
    std::size_t length;
  } cases[] = {{"/big.js", "text/javascript; charset=utf-8", text.size()},
               {"/module", "application/wasm", wasm.size()}};
  for (const Case& c : cases) {
    std::string get = run.exchange(std::string("GET ") + c.path + " HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(get.starts_with("HTTP/1.1 500 ")) << c.path;
    std::string head = run.exchange(std::string("HEAD ") + c.path + " HTTP/1.0\r\n\r\n");
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 ")) << c.path << head.substr(0, 40);
    EXPECT_NE(head.find(std::string("\r\nContent-Type: ") + c.type + "\r\n"), std::string::npos)
        << c.path;
    EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(c.length) + "\r\n"),
              std::string::npos)
        << head;
    EXPECT_TRUE(head.ends_with("\r\n\r\n")) << "HEAD carried a body";
  }
}

// The real program: the policy header forbids framing; the page's own meta
// element keeps the policy without it (a meta element cannot carry it).
TEST(ServeProgram, PolicyHeaderForbidsFraming) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  // The child's output goes into the pipe. If exec fails, _exit ends the child at once, without
  // running the test program's exit handlers or going on with the tests.
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::execl(VELARIX_SERVE_EXE, VELARIX_SERVE_EXE, "--port", "0", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent has closed its write end, so a child that dies before printing gives end of file
  // here instead of a read that blocks for good.
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(out[0]);
  std::smatch port;
  std::string response;
  if (std::regex_search(line, port, std::regex(R"(:([0-9]+)/)"))) {
    int fd = connect_to(static_cast<std::uint16_t>(std::stoi(port[1])));
    const std::string get = "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    ::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
    response = read_until_closed(fd, 5s);
    ::close(fd);
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);

  // Between the fork and this point nothing asserts, so the child is stopped and reaped even when
  // its line or its reply was wrong.
  std::smatch header;
  ASSERT_TRUE(
      std::regex_search(response, header, std::regex("\r\nContent-Security-Policy: ([^\r]*)\r\n")))
      << line << " / " << response.substr(0, 200);
  const std::string policy = header[1];
  EXPECT_TRUE(policy.ends_with("; frame-ancestors 'none'")) << policy;
  EXPECT_EQ(policy.substr(0, policy.size() - std::string("; frame-ancestors 'none'").size()), kCsp);
  std::smatch meta;
  ASSERT_TRUE(std::regex_search(
      response, meta,
      std::regex(R"re(<meta[^>]*http-equiv="Content-Security-Policy"[^>]*content="([^"]*)")re")));
  EXPECT_EQ(meta[1].str(), kCsp);
  EXPECT_EQ(kCsp.find("frame-ancestors"), std::string_view::npos);
}

// The real program: prints its address, refuses bad options.
TEST(ServeProgram, PrintsListeningLine) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::execl(VELARIX_SERVE_EXE, VELARIX_SERVE_EXE, "--port", "0", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  ::close(out[0]);
  // The port must not start with 0, so a program that echoed the 0 it was given would fail.
  EXPECT_TRUE(std::regex_match(
      line, std::regex(R"(velarix-serve listening on http://127\.0\.0\.1:[1-9][0-9]*/)")))
      << line;

  for (const char* bad : {"--port abc", "--port 70000", "--bogus"}) {
    std::string cmd = std::string(VELARIX_SERVE_EXE) + " " + bad + " 2>/dev/null";
    // system returns a wait status, from which WEXITSTATUS takes the exit code. 70000 is above
    // 65535, the highest port.
    int rc = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 2) << bad;
  }
}

}  // namespace
}  // namespace velarix::serve
