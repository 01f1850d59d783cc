// The document's security policy: one text for the header and the meta element.
#pragma once

#include <string_view>

#include "velarix/csp_text.h"

namespace velarix {

inline constexpr std::string_view kCsp = VELARIX_CSP_TEXT;

}  // namespace velarix
