// The document's security policy. config/csp.txt is the one text shared by the
// page's meta element and the response header.
#pragma once

#include <string_view>

#include "velarix/csp_text.h"

namespace velarix {

// As the page's meta element declares it.
inline constexpr std::string_view kCsp = VELARIX_CSP_TEXT;

// What HTML responses carry: the same policy plus the directives that only a
// header can express (a meta element ignores frame-ancestors), so no other
// page can frame the document.
inline constexpr std::string_view kCspHeader = VELARIX_CSP_TEXT "; frame-ancestors 'none'";

}  // namespace velarix
