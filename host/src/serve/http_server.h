// velarix-serve: the compiled-in store over HTTP/1.1 on 127.0.0.1 only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/asset_store.h"
#include "core/http.h"
#include "core/result.h"

namespace velarix::serve {

inline constexpr std::size_t kMaxHeadBytes = 16 * 1024;

struct Request {
  std::string method;
  std::string target;
  std::string version;
  bool keep_alive = false;
  bool has_body = false;
};

// Parses a request head (everything before the blank line). Errors carry the
// HTTP status to answer with.
struct ParseError {
  int status;
};
std::variant<Request, ParseError> parse_request_head(std::string_view head);

// Full response for one parsed request (GET and HEAD only).
Response answer(const Request& request, const AssetStore& store, std::string_view csp);

// Status line, headers and, unless `head_only`, the body.
std::string serialize(const Response& response, bool head_only, bool keep_alive);

class Server {
 public:
  // Binds 127.0.0.1:port (0 = any free port) and listens.
  static Result<std::unique_ptr<Server>> bind_loopback(std::uint16_t port, const AssetStore& store,
                                                       std::string_view csp);
  ~Server();

  std::uint16_t port() const { return port_; }
  int listen_fd() const { return fd_; }
  // Accepts until stop(); each connection on its own thread.
  void run();
  void stop();

 private:
  Server(int fd, std::uint16_t port, const AssetStore& store, std::string_view csp)
      : fd_(fd), port_(port), store_(store), csp_(csp) {}
  int fd_;
  std::uint16_t port_;
  const AssetStore& store_;
  std::string_view csp_;
  std::atomic<bool> stopping_{false};
};

}  // namespace velarix::serve
