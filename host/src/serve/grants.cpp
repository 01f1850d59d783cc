/*
 * Keeps granted files and refusals under random tokens until they are taken once. pending_ holds
 * the entries and order_ their tokens, oldest first; both change together under mutex_.
 */
#include "serve/grants.h"

#include <algorithm>

#include "core/random.h"

namespace velarix::serve {

std::string FileGrants::grant(std::unique_ptr<OpenedFile> file, std::string name) {
  return add(GrantedFile{std::move(file), std::move(name)});
}

std::string FileGrants::refuse(std::string reason) {
  return add(Error{std::move(reason)});
}

std::string FileGrants::add(Result<GrantedFile> entry) {
  std::string token = random_token();
  std::lock_guard lock(mutex_);
  // With 16 pending, the oldest is dropped and the new one makes 16 again.
  while (order_.size() >= kMaxPending) {
    pending_.erase(order_.front());
    order_.pop_front();
  }
  pending_.insert_or_assign(token, std::move(entry));
  order_.push_back(token);
  return token;
}

std::optional<Result<GrantedFile>> FileGrants::take(std::string_view token) {
  std::lock_guard lock(mutex_);
  auto it = pending_.find(token);
  if (it == pending_.end()) return std::nullopt;
  // Moved out first, because erasing destroys the entry.
  std::optional<Result<GrantedFile>> out(std::move(it->second));
  pending_.erase(it);
  order_.erase(std::find(order_.begin(), order_.end(), token));
  return out;
}

}  // namespace velarix::serve
