// Error results for the converters: no exceptions cross a module boundary.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace velarix {

struct Error {
  std::string message;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

inline Error MakeError(std::string message) {
  return Error{std::move(message)};
}

}  // namespace velarix

// Propagates an error from an expression of type Result<T>; binds the value otherwise.
#define VELARIX_CONCAT_INNER(a, b) a##b
#define VELARIX_CONCAT(a, b) VELARIX_CONCAT_INNER(a, b)
#define VELARIX_TRY_IMPL(tmp, decl, expr) \
  auto tmp = (expr);                      \
  if (!tmp.ok()) return tmp.error();      \
  decl = std::move(tmp).value()
#define VELARIX_TRY(decl, expr) VELARIX_TRY_IMPL(VELARIX_CONCAT(try_tmp_, __LINE__), decl, expr)
