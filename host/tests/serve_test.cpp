#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "core/csp.h"
#include "serve/http_server.h"

namespace velarix::serve {
namespace {

class ServeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto s = Server::bind_loopback(0, AssetStore::compiled(), kCsp);
    ASSERT_TRUE(s.ok()) << s.error().message;
    server = std::move(s.value()).release();
    loop = new std::thread([] { server->run(); });
  }
  static void TearDownTestSuite() {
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
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, n);
    ::close(fd);
    return out;
  }
  static int status_of(const std::string& response) {
    if (!response.starts_with("HTTP/1.1 ") || response.size() < 12) return -1;
    return std::stoi(response.substr(9, 3));
  }
  static std::string header_of(const std::string& response, const std::string& name) {
    std::smatch m;
    if (std::regex_search(response, m, std::regex("\r\n" + name + ": ([^\r]*)\r\n"))) return m[1];
    return "<absent>";
  }
  static std::string body_of(const std::string& response) {
    std::size_t p = response.find("\r\n\r\n");
    return p == std::string::npos ? "" : response.substr(p + 4);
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
  EXPECT_EQ(header_of(r, "Content-Security-Policy"), std::string(kCsp));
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
    std::string r = exchange(std::string("GET ") + t + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(status_of(r), 200) << t;
    EXPECT_EQ(body_of(r), index_html()) << t;
  }
}

TEST_F(ServeTest, BadRequestsAreAnsweredNotFatal) {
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
  std::string r = exchange(
      "GET / HTTP/1.1\r\nHost: x\r\n\r\nHEAD / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::size_t first = r.find("HTTP/1.1 200");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(r.find("HTTP/1.1 200", first + 1), std::string::npos);
}

TEST(ParseRequestHead, Fields) {
  auto p = parse_request_head("GET /a?b HTTP/1.1\r\nHost: h\r\nConnection: Close");
  ASSERT_TRUE(std::holds_alternative<Request>(p));
  const Request& r = std::get<Request>(p);
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/a?b");
  EXPECT_FALSE(r.keep_alive);
  EXPECT_FALSE(r.has_body);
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
  EXPECT_TRUE(std::regex_match(
      line, std::regex(R"(velarix-serve listening on http://127\.0\.0\.1:[1-9][0-9]*/)")))
      << line;

  for (const char* bad : {"--port abc", "--port 70000", "--bogus"}) {
    std::string cmd = std::string(VELARIX_SERVE_EXE) + " " + bad + " 2>/dev/null";
    int rc = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(rc), 2) << bad;
  }
}

}  // namespace
}  // namespace velarix::serve
