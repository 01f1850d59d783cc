/*
 * Boils page messages down to one moment, the deadline. Callers pass in the time, so nothing here
 * reads a clock: expect, alive and gone record moments, and deadline takes the latest of them with
 * its wait added.
 */
#include "serve/pages.h"

#include <algorithm>

namespace velarix::serve {

bool is_page_id(std::string_view page) {
  if (page.empty() || page.size() > 64) return false;
  return std::all_of(page.begin(), page.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// Backdating last_left_ by after_last cancels that wait, so a fresh registry's deadline is simply
// `now`.
PageRegistry::PageRegistry(PageTimes times, Clock::time_point now)
    : times_(times), awaited_until_(now), last_left_(now - times.after_last) {}

void PageRegistry::expect(Clock::time_point now) {
  // Pages awaited earlier that never came no longer count.
  if (awaited_until_ <= now) awaited_ = 0;
  ++awaited_;
  awaited_until_ = now + times_.first_page;
}

void PageRegistry::alive(std::string_view page, Clock::time_point now) {
  auto it = heard_.find(page);
  if (it != heard_.end()) {
    it->second = now;
    return;
  }
  // A new page: one of those on their way has arrived.
  if (awaited_ > 0 && --awaited_ == 0) awaited_until_ = now;
  if (heard_.size() >= kMaxPages) {
    heard_.erase(std::min_element(heard_.begin(), heard_.end(), [](const auto& a, const auto& b) {
      return a.second < b.second;
    }));
  }
  heard_.emplace(std::string(page), now);
}

void PageRegistry::gone(std::string_view page, Clock::time_point now) {
  auto it = heard_.find(page);
  if (it == heard_.end()) return;
  heard_.erase(it);
  last_left_ = now;
}

PageRegistry::Clock::time_point PageRegistry::deadline() const {
  Clock::time_point until = std::max(awaited_until_, last_left_ + times_.after_last);
  // Silent pages stay in the map but stop extending the deadline: one heard at 0 s holds it at 150
  // s, even if another left at 60 s (60 + 10 = 70).
  for (const auto& [page, heard] : heard_) until = std::max(until, heard + times_.silent);
  return until;
}

}  // namespace velarix::serve
