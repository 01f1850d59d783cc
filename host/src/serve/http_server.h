// velarix-serve: the compiled-in store over HTTP/1.1 on 127.0.0.1 only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "core/asset_store.h"
#include "core/file.h"
#include "core/http.h"
#include "core/result.h"
#include "serve/socket.h"

namespace velarix::serve {

inline constexpr std::size_t kMaxHeadBytes = 16 * 1024;

struct Request {
  std::string method;
  std::string target;
  std::string version;
  bool keep_alive = false;
  bool has_body = false;
  // As sent (empty when absent): who the request says it is for and from.
  std::string host;
  std::string origin;
  std::string fetch_site;  // Sec-Fetch-Site
};

// Parses a request head (everything before the blank line). Errors carry the
// HTTP status to answer with.
struct ParseError {
  int status;
};
std::variant<Request, ParseError> parse_request_head(std::string_view head);

// Paths under this prefix are the server's own, never the store's.
inline constexpr std::string_view kOwnPrefix = "/__velarix/";

// A response whose body is streamed from a file after the head; Content-Length is
// the file's size.
struct Answer {
  Response response;
  std::unique_ptr<OpenedFile> file;
};

// What a program adds to the store: it answers every request under kOwnPrefix.
class Endpoints {
 public:
  virtual ~Endpoints() = default;
  virtual Answer answer(const Request& request) = 0;
};

// Full response for one parsed request (GET and HEAD only).
Response answer(const Request& request, const AssetStore& store, std::string_view csp);

// Status line, headers and, unless `head_only`, the body.
std::string serialize(const Response& response, bool head_only, bool keep_alive);

// What one server lets its clients hold.
struct Limits {
  // Open connections at once; further clients wait in the listen queue until
  // one ends.
  std::size_t max_connections = 64;
  // For each whole request head, counted from when the server starts waiting
  // for it (a client sending a byte now and then is still dropped).
  std::chrono::milliseconds head_deadline{10'000};
  // For each whole response.
  std::chrono::milliseconds send_deadline{30'000};
  // Starts a connection's thread; throws (std::system_error) when it cannot.
  std::function<void(std::function<void()>)> start_thread = [](std::function<void()> work) {
    std::thread(std::move(work)).detach();
  };
};

class Server {
 public:
  // Binds 127.0.0.1:port (0 = any free port) and listens.
  // Requests under kOwnPrefix go to `endpoints` when there are any.
  static Result<std::unique_ptr<Server>> bind_loopback(
      std::uint16_t port, const AssetStore& store, std::string_view csp, Limits limits = {},
      std::shared_ptr<Endpoints> endpoints = nullptr);
  ~Server();

  std::uint16_t port() const { return port_; }
  SocketHandle listen_fd() const { return fd_; }
  // Accepts until stop(); each connection on its own thread, up to the limit.
  void run();
  void stop();
  // Connections being served now.
  std::size_t active() const;

  struct Shared;

 private:
  Server(SocketHandle fd, std::uint16_t port, std::shared_ptr<Shared> shared)
      : fd_(fd), port_(port), shared_(std::move(shared)) {}
  SocketHandle fd_;
  std::uint16_t port_;
  // Outlives the server while connection threads still use it.
  std::shared_ptr<Shared> shared_;
  std::atomic<bool> stopping_{false};
};

}  // namespace velarix::serve
