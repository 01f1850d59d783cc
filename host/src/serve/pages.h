// Whether anyone still uses the program that serves the page to the user's own
// browser: each page says it is there at an interval (a heartbeat) and says goodbye
// when it goes; a start or a hand-over says that a page is on its way.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace velarix::serve {

using namespace std::chrono_literals;

struct PageTimes {
  // A page not heard from for this long has gone. Browsers wake the timers of a
  // hidden tab as rarely as once a minute, so this covers two missed minutes.
  std::chrono::milliseconds silent = 150s;
  // After the last page said goodbye: time for it to come back (a reload) or for
  // another to open.
  std::chrono::milliseconds after_last = 10s;
  // After a start or a hand-over: time for the browser to show the page.
  std::chrono::milliseconds first_page = 120s;
};

class PageRegistry {
 public:
  using Clock = std::chrono::steady_clock;
  // Pages a registry tracks at once; a page id beyond that replaces the stalest.
  static constexpr std::size_t kMaxPages = 256;

  PageRegistry(PageTimes times, Clock::time_point now);

  // A page is on its way (the program started, or a second start handed over).
  void expect(Clock::time_point now);
  void alive(std::string_view page, Clock::time_point now);
  void gone(std::string_view page, Clock::time_point now);

  // The moment the program may end unless a page speaks first.
  Clock::time_point deadline() const;
  std::size_t pages() const { return heard_.size(); }

 private:
  PageTimes times_;
  std::map<std::string, Clock::time_point, std::less<>> heard_;
  // Pages on their way, and until when they are waited for.
  std::size_t awaited_ = 0;
  Clock::time_point awaited_until_;
  Clock::time_point last_left_;
};

// A page's name for itself: 1 to 64 letters, digits or "-".
bool is_page_id(std::string_view page);

}  // namespace velarix::serve
