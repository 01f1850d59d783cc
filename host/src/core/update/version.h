// Release versions and their order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace velarix::update {

inline constexpr std::uint64_t kMaxVersionPart = 999'999;

// Semantic version (major.minor.patch[-pre][+build]); build metadata is kept
// out of the comparison.
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;

  static Result<Version> parse(std::string_view text);
  // <0, 0, >0 by precedence.
  friend int compare(const Version& a, const Version& b);
};

}  // namespace velarix::update
