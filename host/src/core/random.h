#pragma once

#include <string>

namespace velarix {

// 128 bits from the system's CSPRNG, as 32 lower-case hex digits.
std::string random_token();

}  // namespace velarix
