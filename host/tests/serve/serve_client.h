// A client for the loopback server's tests: raw requests over real sockets, and the
// parts of what came back.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/csp.h"
#include "serve/http_server.h"

namespace velarix::serve {

// Gives -1 for a reply without an HTTP/1.1 status line, such as the empty string of a dropped
// connection or "<open>". The code is the three characters after the nine of "HTTP/1.1 ".
inline int status_of(const std::string& response) {
  if (!response.starts_with("HTTP/1.1 ") || response.size() < 12) return -1;
  return std::stoi(response.substr(9, 3));
}
// The name must match in letter case and goes into the pattern unescaped. A missing header gives
// "<absent>", which keeps it apart from one with an empty value.
inline std::string header_of(const std::string& response, const std::string& name) {
  std::smatch m;
  if (std::regex_search(response, m, std::regex("\r\n" + name + ": ([^\r]*)\r\n"))) return m[1];
  return "<absent>";
}
inline std::string body_of(const std::string& response) {
  std::size_t p = response.find("\r\n\r\n");
  return p == std::string::npos ? "" : response.substr(p + 4);
}

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Takes the port in host byte order and returns a connected socket that the caller has to close,
// or -1.
inline int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A closed or reset connection counts as readable too, since poll reports it.
inline bool readable_within(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
}

// Everything the server sends until it closes; "<open>" if it is still open after `wait`.
inline std::string read_until_closed(int fd, std::chrono::milliseconds wait) {
  // One deadline covers the whole read, so a server that keeps sending small pieces cannot stretch
  // the wait.
  const Clock::time_point until = Clock::now() + wait;
  std::string out;
  char buf[8192];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left <= 0ms || !readable_within(fd, left)) return "<open>";
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return out;  // closed (or reset, after a trickling client kept sending)
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// Runs a server on its own thread for as long as the object lives. The thread uses this object, so
// the destructor stops the server and joins the thread before the members go. A failed bind throws
// before a thread is started.
struct Running {
  std::unique_ptr<Server> server;
  std::thread loop;
  explicit Running(const AssetStore& store, Limits limits = {},
                   std::shared_ptr<Endpoints> endpoints = nullptr) {
    auto s = Server::bind_loopback(0, store, kCspHeader, std::move(limits), std::move(endpoints));
    if (!s) throw std::runtime_error(s.error().message);
    server = std::move(s.value());
    loop = std::thread([this] { server->run(); });
  }
  ~Running() {
    server->stop();
    loop.join();
  }
  std::string exchange(const std::string& request) const {
    int fd = connect_to(server->port());
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string out = read_until_closed(fd, 5s);
    ::close(fd);
    return out;
  }
};

}  // namespace velarix::serve
