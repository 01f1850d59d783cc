#include "serve/http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <variant>

namespace velarix::serve {

namespace {

bool is_tchar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool has_token(std::string_view list, std::string_view token) {
  while (!list.empty()) {
    std::size_t comma = list.find(',');
    if (iequals(trim(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::variant<Request, ParseError> parse_request_head(std::string_view head) {
  if (head.size() > kMaxHeadBytes) return ParseError{431};
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    std::size_t nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    head.remove_prefix(nl + 1);
  }
  if (lines.empty()) return ParseError{400};

  Request req;
  std::string_view rl = lines[0];
  std::size_t sp1 = rl.find(' ');
  std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : rl.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || rl.find(' ', sp2 + 1) != std::string_view::npos) {
    return ParseError{400};
  }
  std::string_view method = rl.substr(0, sp1);
  std::string_view target = rl.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = rl.substr(sp2 + 1);
  if (method.empty()) return ParseError{400};
  for (char c : method) {
    if (!is_tchar(c)) return ParseError{400};
  }
  if (target.empty() || target.front() != '/') return ParseError{400};
  for (char c : target) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return ParseError{400};
  }
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    return version.starts_with("HTTP/") ? ParseError{505} : ParseError{400};
  }
  req.method = method;
  req.target = target;
  req.version = version;
  req.keep_alive = version == "HTTP/1.1";

  bool host_seen = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (line.empty()) {
      if (i + 1 != lines.size()) return ParseError{400};  // head ends at the first blank line
      continue;
    }
    std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return ParseError{400};
    std::string_view name = line.substr(0, colon);
    for (char c : name) {
      if (!is_tchar(c)) return ParseError{400};
    }
    std::string_view value = trim(line.substr(colon + 1));
    for (char c : value) {
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return ParseError{400};
    }
    if (iequals(name, "host")) {
      if (host_seen) return ParseError{400};
      host_seen = true;
    } else if (iequals(name, "connection")) {
      if (has_token(value, "close")) req.keep_alive = false;
      if (has_token(value, "keep-alive")) req.keep_alive = true;
    } else if (iequals(name, "content-length")) {
      if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) {
        return ParseError{400};
      }
      if (value.find_first_not_of('0') != std::string_view::npos) req.has_body = true;
    } else if (iequals(name, "transfer-encoding")) {
      req.has_body = true;
    }
  }
  if (version == "HTTP/1.1" && !host_seen) return ParseError{400};
  return req;
}

Response answer(const Request& request, const AssetStore& store, std::string_view csp) {
  if (request.method != "GET" && request.method != "HEAD") {
    Response r = status_response(405);
    r.headers.push_back({"Allow", "GET, HEAD"});
    return r;
  }
  // No bodies on GET/HEAD here; the connection is closed after answering.
  if (request.has_body) return status_response(400);
  return asset_response(store, request.target, csp);
}

std::string serialize(const Response& response, bool head_only, bool keep_alive) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                    std::string(reason_phrase(response.status)) + "\r\n";
  for (const Header& h : response.headers) out += h.name + ": " + h.value + "\r\n";
  out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  out += "Cache-Control: no-cache\r\n";
  out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  if (!head_only) out.append(response.body.begin(), response.body.end());
  return out;
}

namespace {

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void serve_connection(int fd, const AssetStore& store, std::string_view csp) {
  // Idle or trickling clients are dropped instead of holding a thread forever.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  std::string buf;
  char chunk[4096];
  for (;;) {
    std::size_t end = buf.find("\r\n\r\n");
    std::size_t sep = 4;
    if (std::size_t lf = buf.find("\n\n");
        lf != std::string::npos && (end == std::string::npos || lf < end)) {
      end = lf;
      sep = 2;
    }
    if (end == std::string::npos) {
      if (buf.size() > kMaxHeadBytes) {
        send_all(fd, serialize(status_response(431), false, false));
        break;
      }
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      buf.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    std::string head = buf.substr(0, end + sep);
    buf.erase(0, end + sep);
    auto parsed = parse_request_head(std::string_view(head).substr(0, end));
    if (auto* err = std::get_if<ParseError>(&parsed)) {
      send_all(fd, serialize(status_response(err->status), false, false));
      break;
    }
    const Request& req = std::get<Request>(parsed);
    Response resp = answer(req, store, csp);
    bool keep = req.keep_alive && !req.has_body && resp.status == 200;
    if (!send_all(fd, serialize(resp, req.method == "HEAD", keep)) || !keep) break;
  }
  ::shutdown(fd, SHUT_WR);
  ::close(fd);
}

}  // namespace

Result<std::unique_ptr<Server>> Server::bind_loopback(std::uint16_t port, const AssetStore& store,
                                                      std::string_view csp) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Error{std::strerror(errno)};
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
    Error e{std::strerror(errno)};
    ::close(fd);
    return e;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return std::unique_ptr<Server>(new Server(fd, ntohs(addr.sin_port), store, csp));
}

Server::~Server() {
  stop();
  ::close(fd_);
}

void Server::run() {
  while (!stopping_) {
    int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (stopping_) break;
      if (errno == EMFILE || errno == ENFILE) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      break;
    }
    std::thread(serve_connection, client, std::cref(store_), csp_).detach();
  }
}

void Server::stop() {
  if (!stopping_.exchange(true)) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace velarix::serve
