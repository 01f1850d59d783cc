// The program for a desktop without an embedded web view: the store served on
// loopback to the user's own browser, plus the few paths of its own that the page
// uses there (kOwnPrefix):
//   POST /__velarix/alive?page=ID   the page is there (every kHeartbeatSeconds)
//   POST /__velarix/gone?page=ID    the page goes (closed, reloaded, navigated away)
//   POST /__velarix/quit            the person quits from the page
//   GET  /__velarix/open/TOKEN      a file granted to one page, served once
// A page learns its file's token from the address the program opens for it
// (/#open=TOKEN). Only requests for this very origin from itself are answered.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "serve/grants.h"
#include "serve/http_server.h"
#include "serve/pages.h"

namespace velarix::serve {

// How often the page says it is there (the page's own constant is the same).
inline constexpr int kHeartbeatSeconds = 10;

class BrowserEdition final : public Endpoints {
 public:
  using Clock = PageRegistry::Clock;

  explicit BrowserEdition(PageTimes times = {});
  // The port the server bound, before it runs: the one origin answered.
  void listening_on(std::uint16_t port);

  Answer answer(const Request& request) override;

  // "http://127.0.0.1:PORT"
  const std::string& origin() const { return origin_; }
  // The address of a new tab: the landing page, or with a file granted to it. Each
  // counts as a page on its way. Nothing once the program is ending.
  std::optional<std::string> open_landing();
  std::optional<std::string> open_file(std::unique_ptr<OpenedFile> file, std::string name);
  // The file could not be opened: the tab opens and says so.
  std::optional<std::string> open_refused(std::string reason);

  // Returns once the last page has gone for the times given, or a page asked to quit;
  // from then on no tab is opened.
  void wait_until_done();
  void quit();
  bool quitting() const;

 private:
  // Counts a page on its way; false once ending.
  bool expect_page();
  std::string tab_for(std::optional<std::string> token) const;
  bool from_this_origin(const Request& request) const;
  Answer serve_grant(std::string_view token);

  std::string origin_;
  std::string host_;
  FileGrants grants_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  PageRegistry pages_;
  bool quit_ = false;
  bool ending_ = false;
};

// RFC 8187 value of a Content-Disposition filename* parameter: UTF-8''%-escapes.
std::string disposition_name(std::string_view utf8_name);

}  // namespace velarix::serve
