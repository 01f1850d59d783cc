/*
 * Answers the paths under kOwnPrefix, hands out addresses for new tabs and decides when the
 * program may end. Each open_ method first counts a page as expected; a file or refusal is then
 * stored in grants_ and its token put into the address, which serve_grant() later redeems. Page
 * messages move the deadline in pages_, and changed_ wakes wait_until_done() to look at it again.
 * mutex_ guards pages_, quit_ and ending_. listening_on() has to come before the first request,
 * since an empty host_ refuses them all.
 */
#include "serve/edition.h"

#include <algorithm>

namespace velarix::serve {

namespace {

bool is_token(std::string_view s) {
  return s.size() == 32 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

Answer status(int code) {
  Answer a;
  a.response = status_response(code);
  a.response.headers.push_back({"Cache-Control", "no-store"});
  return a;
}

Answer no_content() {
  Answer a;
  a.response.status = 204;
  a.response.headers.push_back({"Cache-Control", "no-store"});
  return a;
}

// The page id of "page=ID", the query's only field.
std::optional<std::string_view> page_of(std::string_view query) {
  // Everything after "page=" is taken as the id, so a second field would be part of it and is left
  // to is_page_id().
  constexpr std::string_view kField = "page=";
  if (!query.starts_with(kField)) return std::nullopt;
  std::string_view id = query.substr(kField.size());
  if (!is_page_id(id)) return std::nullopt;
  return id;
}

}  // namespace

std::string disposition_name(std::string_view utf8_name) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "UTF-8''";
  // Unsigned, so that c >> 4 stays within 0 to 15 for bytes from 0x80 up. "é.txt" is C3 A9 and
  // four plain characters, and becomes UTF-8''%C3%A9.txt.
  for (unsigned char c : utf8_name) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0f];
    }
  }
  return out;
}

BrowserEdition::BrowserEdition(PageTimes times) : pages_(times, Clock::now()) {}

void BrowserEdition::listening_on(std::uint16_t port) {
  host_ = "127.0.0.1:" + std::to_string(port);
  origin_ = "http://" + host_;
}

bool BrowserEdition::from_this_origin(const Request& request) const {
  // Another name for the address (a rebound DNS name) is another site.
  if (host_.empty() || request.host != host_) return false;
  // The Origin header may be absent; when there is one it has to match exactly.
  if (!request.origin.empty() && request.origin != origin_) return false;
  // Browsers say where a request comes from; another site's is refused.
  return request.fetch_site.empty() || request.fetch_site == "same-origin";
}

Answer BrowserEdition::answer(const Request& request) {
  if (!from_this_origin(request)) return status(403);
  if (request.has_body) return status(400);
  std::string_view target = request.target;
  // The target must start with kOwnPrefix, which serve_connection() checks through own_path()
  // before it calls here.
  target.remove_prefix(kOwnPrefix.size());
  const std::size_t question = target.find('?');
  const std::string_view path = target.substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

  constexpr std::string_view kOpen = "open/";
  if (path.starts_with(kOpen)) {
    if (request.method != "GET") {
      Answer a = status(405);
      a.response.headers.push_back({"Allow", "GET"});
      return a;
    }
    if (!query.empty()) return status(404);
    return serve_grant(path.substr(kOpen.size()));
  }
  if (path != "alive" && path != "gone" && path != "quit") return status(404);
  if (request.method != "POST") {
    Answer a = status(405);
    a.response.headers.push_back({"Allow", "POST"});
    return a;
  }
  // Handled before the page id is read, because quitting carries no query.
  if (path == "quit") {
    if (!query.empty()) return status(400);
    quit();
    return no_content();
  }
  std::optional<std::string_view> page = page_of(query);
  if (!page) return status(400);
  {
    // The lock ends with this block, so a thread woken by the notification need not wait for it.
    std::lock_guard lock(mutex_);
    if (path == "alive") {
      pages_.alive(*page, Clock::now());
    } else {
      pages_.gone(*page, Clock::now());
    }
  }
  changed_.notify_all();
  return no_content();
}

Answer BrowserEdition::serve_grant(std::string_view token) {
  if (!is_token(token)) return status(404);
  // Taking spends the token, whether it named a file or a refusal.
  std::optional<Result<GrantedFile>> taken = grants_.take(token);
  if (!taken) return status(404);
  if (!taken->ok()) {
    Answer a = status(403);
    const std::string& reason = taken->error().message;
    a.response.body.assign(reason.begin(), reason.end());
    return a;
  }
  GrantedFile granted = std::move(*taken).value();
  Answer a;
  // Together these make the browser save the file rather than show it as a page of this origin,
  // and keep no copy in its cache.
  a.response.headers = {
      {"Content-Type", "application/octet-stream"},
      {"Content-Disposition", "attachment; filename*=" + disposition_name(granted.name)},
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
  };
  a.file = std::move(granted.file);
  return a;
}

// ending_ is tested under the lock that wait_until_done() sets it under: a page is either counted
// before the end is decided or refused.
bool BrowserEdition::expect_page() {
  {
    std::lock_guard lock(mutex_);
    if (ending_) return false;
    pages_.expect(Clock::now());
  }
  changed_.notify_all();
  return true;
}

std::string BrowserEdition::tab_for(std::optional<std::string> token) const {
  // Browsers do not send the part after '#' to the server; the page reads the token there and asks
  // for the file itself.
  return origin_ + (token ? "/#open=" + *token : "/");
}

std::optional<std::string> BrowserEdition::open_landing() {
  if (!expect_page()) return std::nullopt;
  return tab_for(std::nullopt);
}

std::optional<std::string> BrowserEdition::open_file(std::unique_ptr<OpenedFile> file,
                                                     std::string name) {
  if (!expect_page()) return std::nullopt;
  return tab_for(grants_.grant(std::move(file), std::move(name)));
}

std::optional<std::string> BrowserEdition::open_refused(std::string reason) {
  if (!expect_page()) return std::nullopt;
  return tab_for(grants_.refuse(std::move(reason)));
}

void BrowserEdition::quit() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so the waiter cannot miss it between its test and its sleep.
    quit_ = true;
  }
  changed_.notify_all();
}

bool BrowserEdition::quitting() const {
  std::lock_guard lock(mutex_);
  return quit_;
}

void BrowserEdition::wait_until_done() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // Read anew each round, since a page's message may have moved the deadline while this thread
    // slept.
    const Clock::time_point deadline = pages_.deadline();
    if (quit_ || Clock::now() >= deadline) break;
    changed_.wait_until(lock, deadline);
  }
  ending_ = true;
}

}  // namespace velarix::serve
