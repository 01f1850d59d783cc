/*
 * Draws random bytes from the platform source and writes each as two hex digits, high half first:
 * 0x0a gives "0a".
 */
#include "core/random.h"

#include <array>

#include "core/platform.h"

namespace velarix {

std::string random_token() {
  std::array<std::uint8_t, 16> bytes{};
  system_random().fill(bytes);
  constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    hex += kHex[b >> 4];
    hex += kHex[b & 0x0f];
  }
  return hex;
}

}  // namespace velarix
