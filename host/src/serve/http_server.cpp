/*
 * Serves HTTP/1.x on a loopback listener. run() accepts clients, counts them against the limit and
 * starts serve_connection() for each through start_thread; that collects a head, has
 * parse_request_head() check it, gets the answer from the endpoints or the asset store, and
 * repeats while the connection is kept. Request bodies are not read as such: a request with one
 * ends its connection. Connections hold Shared by shared_ptr and do not need the Server itself,
 * but the asset store is held by reference and must outlive them.
 */
#include "serve/http_server.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <variant>

namespace velarix::serve {

namespace {

bool is_tchar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Folds ASCII letters only, so the result does not depend on the locale.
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

// Compares whole list elements: "Keep-Alive, Upgrade" has "keep-alive", but "closed" does not
// count as "close".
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

// Takes the head without its closing blank line, or with it as the last line. Anything malformed
// gives the status to answer with, and the caller then ends the connection, as it can no longer
// tell where the next request starts.
std::variant<Request, ParseError> parse_request_head(std::string_view head) {
  if (head.size() > kMaxHeadBytes) return ParseError{431};
  std::vector<std::string_view> lines;
  while (!head.empty()) {
    std::size_t nl = head.find('\n');
    std::string_view line = head.substr(0, nl);
    // Lines may end in CRLF or a bare LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    head.remove_prefix(nl + 1);
  }
  if (lines.empty()) return ParseError{400};

  Request req;
  std::string_view rl = lines[0];
  std::size_t sp1 = rl.find(' ');
  // Without a first space sp2 becomes npos too, so the test below covers both; a third space is
  // refused as well.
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
    // The unsigned cast lets bytes from 0x80 up pass; as negative chars they would count as
    // control characters.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return ParseError{400};
  }
  // "HTTP/2.0" gets 505, while a word that is not an HTTP version gets 400.
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    return version.starts_with("HTTP/") ? ParseError{505} : ParseError{400};
  }
  req.method = method;
  req.target = target;
  req.version = version;
  // HTTP/1.1 keeps the connection by default and HTTP/1.0 does not; a Connection header below can
  // change either.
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
    // A space is no token character, so "Host : x" and a continuation line that starts with a
    // space are refused here.
    for (char c : name) {
      if (!is_tchar(c)) return ParseError{400};
    }
    std::string_view value = trim(line.substr(colon + 1));
    for (char c : value) {
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return ParseError{400};
    }
    if (iequals(name, "host")) {
      // A second Host is refused even if it is equal, so there is no question which one counts.
      if (host_seen) return ParseError{400};
      host_seen = true;
      req.host = value;
    } else if (iequals(name, "origin")) {
      req.origin = value;
    } else if (iequals(name, "sec-fetch-site")) {
      req.fetch_site = value;
    } else if (iequals(name, "connection")) {
      if (has_token(value, "close")) req.keep_alive = false;
      // Tested after "close", so keep-alive wins when one header names both.
      if (has_token(value, "keep-alive")) req.keep_alive = true;
    } else if (iequals(name, "content-length")) {
      // The digits are never converted, so no length can overflow: "000" means no body, "12" means
      // one, and "+5" is refused.
      if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos) {
        return ParseError{400};
      }
      if (value.find_first_not_of('0') != std::string_view::npos) req.has_body = true;
    } else if (iequals(name, "transfer-encoding")) {
      req.has_body = true;
    }
  }
  // HTTP/1.0 requests may leave Host out; req.host is then not set from a header.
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
  if (request.method == "HEAD") return asset_head_response(store, request.target, csp);
  return asset_response(store, request.target, csp);
}

std::string serialize(const Response& response, bool head_only, bool keep_alive) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " +
                    std::string(reason_phrase(response.status)) + "\r\n";
  for (const Header& h : response.headers) out += h.name + ": " + h.value + "\r\n";
  // head_length is for answers whose body is not in the response: a file of 5000 bytes is
  // announced as 5000 though response.body is empty.
  out += "Content-Length: " + std::to_string(response.head_length.value_or(response.body.size())) +
         "\r\n";
  // A default for answers that set no rule of their own; those with "no-store" keep it.
  if (response.header("Cache-Control") == nullptr) out += "Cache-Control: no-cache\r\n";
  out += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  if (!head_only) out.append(response.body.begin(), response.body.end());
  return out;
}

// What run() and the connections share. The mutex guards `active`, and slot_freed tells run() that
// the count fell or that the server stops.
struct Server::Shared {
  const AssetStore& store;
  std::string csp;
  Limits limits;
  std::shared_ptr<Endpoints> endpoints;
  std::mutex mutex;
  std::condition_variable slot_freed;
  std::size_t active = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` is ready (or has failed); false once `deadline` passes.
bool wait_until(SocketHandle fd, Readiness readiness, Clock::time_point deadline) {
  for (;;) {
    // Worked out again each round, since a wait may end early; less than a millisecond left counts
    // as passed.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    if (wait_ready(fd, readiness, left)) return true;
  }
}

bool send_all(SocketHandle fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    if (!wait_until(fd, Readiness::Write, deadline)) return false;
    long n = send_some(fd, data);
    // Readiness may be gone by the time of the call, so this waits again within the same deadline.
    if (n == kAgain) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The body of a file answer, read and sent a piece at a time; false when the file
// or the connection failed (the client then sees a short body).
bool send_file(SocketHandle fd, OpenedFile& file, Clock::time_point deadline) {
  std::array<std::uint8_t, 64 * 1024> piece;
  // The size was announced as Content-Length, so exactly this much is owed: a file that grew is
  // cut off here, and one that shrank reads 0 and fails.
  std::uint64_t left = file.size();
  while (left > 0) {
    Result<std::size_t> got = file.read(piece);
    if (!got || got.value() == 0) return false;
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(got.value(), left));
    if (!send_all(fd, std::string_view(reinterpret_cast<const char*>(piece.data()), n), deadline)) {
      return false;
    }
    left -= n;
  }
  return true;
}

// Ends a connection after a final answer: our side is finished first, then
// what the client still sends is read briefly, so closing does not reset the
// connection before the client has read the answer.
void close_after(SocketHandle fd, std::chrono::milliseconds linger) {
  finish_sending(fd);
  // Fixed once, so a client that keeps sending cannot stretch the linger.
  const Clock::time_point until = Clock::now() + linger;
  std::array<char, 4096> scratch;
  while (wait_until(fd, Readiness::Read, until)) {
    long n = receive_some(fd, scratch);
    if (n == 0 || n == kBroken) break;
  }
  close_socket(fd);
}

constexpr std::chrono::milliseconds kLinger{200};

bool own_path(std::string_view target) {
  return target.starts_with(kOwnPrefix);
}

// Runs one connection to its end. Each way out of the loop is a break that leads to close_after(),
// which closes `fd`.
void serve_connection(SocketHandle fd, const Server::Shared& shared) {
  const Limits& limits = shared.limits;
  no_delay(fd);

  std::string buf;
  std::array<char, 4096> chunk;
  // One deadline for each whole head: a client trickling bytes gains nothing.
  Clock::time_point head_deadline = Clock::now() + limits.head_deadline;
  for (;;) {
    std::size_t end = buf.find("\r\n\r\n");
    std::size_t sep = 4;
    // Both blank-line forms are looked for and the earlier one ends the head, so a later CRLF pair
    // cannot swallow a request that ended in bare LFs.
    if (std::size_t lf = buf.find("\n\n");
        lf != std::string::npos && (end == std::string::npos || lf < end)) {
      end = lf;
      sep = 2;
    }
    if (end == std::string::npos) {
      // Tested before each read, so buf holds at most kMaxHeadBytes plus one chunk of 4096; a
      // complete head that is too long is refused by the parser.
      if (buf.size() > kMaxHeadBytes) {
        send_all(fd, serialize(status_response(431), false, false),
                 Clock::now() + limits.send_deadline);
        break;
      }
      if (!wait_until(fd, Readiness::Read, head_deadline)) {
        // Idle between requests: just close. Part of a head sent: say why.
        if (!buf.empty()) {
          send_all(fd, serialize(status_response(408), false, false), Clock::now() + kLinger);
        }
        break;
      }
      long n = receive_some(fd, chunk);
      if (n == kAgain) continue;
      if (n <= 0) break;
      buf.append(chunk.data(), static_cast<std::size_t>(n));
      continue;
    }
    std::string head = buf.substr(0, end + sep);
    // What came after the head stays in buf, so a request sent ahead is found on the next round
    // without another read.
    buf.erase(0, end + sep);
    auto parsed = parse_request_head(std::string_view(head).substr(0, end));
    if (auto* err = std::get_if<ParseError>(&parsed)) {
      send_all(fd, serialize(status_response(err->status), false, false),
               Clock::now() + limits.send_deadline);
      break;
    }
    const Request& req = std::get<Request>(parsed);
    Answer out;
    // Without endpoints, these paths go to the asset store like any other.
    if (shared.endpoints && own_path(req.target)) {
      out = shared.endpoints->answer(req);
    } else {
      out.response = answer(req, shared.store, shared.csp);
    }
    if (out.file) out.response.head_length = out.file->size();
    // A file's bytes are not in the response; send_file() sends them after the head.
    const bool head_only = req.method == "HEAD" || out.file != nullptr;
    // The unread bytes of a body would be parsed as the next head, so such a connection is not
    // kept. Nor is one after a status outside 200 to 299: 404 / 100 is 4.
    bool keep = req.keep_alive && !req.has_body && out.response.status / 100 == 2;
    const Clock::time_point deadline = Clock::now() + limits.send_deadline;
    bool sent = send_all(fd, serialize(out.response, head_only, keep), deadline);
    // A file takes as long as the client reads it; the deadline guards each piece.
    if (sent && out.file && req.method != "HEAD") {
      sent = send_file(fd, *out.file, Clock::now() + limits.send_deadline);
    }
    if (!sent || !keep) break;
    // The time for the next head counts from here, so it also limits how long a kept connection
    // may idle.
    head_deadline = Clock::now() + limits.head_deadline;
  }
  close_after(fd, kLinger);
}

}  // namespace

Result<std::unique_ptr<Server>> Server::bind_loopback(std::uint16_t port, const AssetStore& store,
                                                      std::string_view csp, Limits limits,
                                                      std::shared_ptr<Endpoints> endpoints) {
  Result<Listener> listener = listen_loopback(port);
  if (!listener) return listener.error();
  // With a limit of 0, run() would wait for a free slot until stop().
  if (limits.max_connections == 0) limits.max_connections = 1;
  auto shared =
      std::make_shared<Shared>(store, std::string(csp), std::move(limits), std::move(endpoints));
  return std::unique_ptr<Server>(
      new Server(listener.value().handle, listener.value().port, std::move(shared)));
}

// stop() only signals. run() has to have returned before this, as it uses the listener and the
// members; connections still running keep Shared alive themselves.
Server::~Server() {
  stop();
  close_socket(fd_);
}

std::size_t Server::active() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->active;
}

void Server::run() {
  while (!stopping_) {
    {
      // At the limit, further clients wait in the listen queue until a
      // connection ends (the head deadline ends idle ones).
      std::unique_lock lock(shared_->mutex);
      shared_->slot_freed.wait(
          lock, [&] { return stopping_ || shared_->active < shared_->limits.max_connections; });
    }
    if (stopping_) break;
    // A tick, so that stop() is seen where the platform cannot wake the listener.
    if (!wait_ready(fd_, Readiness::Read, std::chrono::milliseconds(250))) continue;
    // Tested again after the wait, because stop() may be what ended it.
    if (stopping_) break;
    Accepted accepted = accept_client(fd_);
    if (accepted.handle == kNoSocket) {
      if (stopping_ || accepted.failure == AcceptFailure::Fatal) break;
      // The waiting client keeps the listener ready, so without a pause this loop would spin until
      // resources are free again.
      if (accepted.failure == AcceptFailure::Exhausted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      continue;
    }
    const SocketHandle client = accepted.handle;
    {
      // Counted before the thread starts, so the next round already sees the slot taken; release()
      // gives it back, on the connection's thread or, if none started, in the handler below.
      std::lock_guard lock(shared_->mutex);
      ++shared_->active;
    }
    // The thread's own reference, so that Shared lasts until release() has run even if the Server
    // is gone.
    std::shared_ptr<Shared> shared = shared_;
    auto release = [shared] {
      std::lock_guard lock(shared->mutex);
      --shared->active;
      shared->slot_freed.notify_all();
    };
    try {
      shared_->limits.start_thread([client, shared, release] {
        serve_connection(client, *shared);
        release();
      });
    } catch (const std::exception&) {
      // No thread (or no memory for one) to spare: say so rather than stop
      // serving everyone.
      send_all(client, serialize(status_response(503), false, false), Clock::now() + kLinger);
      close_after(client, kLinger);
      release();
    }
  }
}

void Server::stop() {
  // Only the first call acts; later ones find the flag set and do nothing.
  if (!stopping_.exchange(true)) {
    wake_listener(fd_);
    // Taking the lock means run() is either before its test of stopping_ or already asleep, so the
    // notification is not lost between the two.
    std::lock_guard lock(shared_->mutex);
    shared_->slot_freed.notify_all();
  }
}

}  // namespace velarix::serve
