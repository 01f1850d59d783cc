#include "core/random.h"

#include <sodium.h>

#include <array>
#include <cstdlib>

namespace velarix {

std::string random_token() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();  // no entropy source: nothing safe to hand out
  std::array<unsigned char, 16> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::string hex(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  hex.pop_back();
  return hex;
}

}  // namespace velarix
