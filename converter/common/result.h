// Error results instead of exceptions, for the converters and the host alike: no exception
// crosses a module boundary. The one definition of velarix::Result.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace velarix {

struct Error {
  std::string message;
};

inline Error MakeError(std::string message) {
  return Error{std::move(message)};
}

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Error error)
      : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT(google-explicit-constructor)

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

// Success without a value, or an error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error)
      : error_(std::move(error)), failed_(true) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

}  // namespace velarix

// Propagates an error from an expression of type Result<T>; binds the value otherwise.
#define VELARIX_CONCAT_INNER(a, b) a##b
#define VELARIX_CONCAT(a, b) VELARIX_CONCAT_INNER(a, b)
#define VELARIX_TRY_IMPL(tmp, decl, expr) \
  auto tmp = (expr);                      \
  if (!tmp.ok()) return tmp.error();      \
  decl = std::move(tmp).value()
#define VELARIX_TRY(decl, expr) VELARIX_TRY_IMPL(VELARIX_CONCAT(try_tmp_, __LINE__), decl, expr)
// Propagates an error from an expression of type Result<void>.
#define VELARIX_CHECK_IMPL(tmp, expr) \
  if (auto tmp = (expr); !tmp.ok()) return tmp.error()
#define VELARIX_CHECK(expr) VELARIX_CHECK_IMPL(VELARIX_CONCAT(check_tmp_, __LINE__), expr)
