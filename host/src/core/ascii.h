#pragma once

#include <string_view>

namespace velarix {

// True for a non-empty run of ASCII digits only (no sign, no space).
inline bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace velarix
