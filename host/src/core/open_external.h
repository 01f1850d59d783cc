// The one way a page link leaves the program: web and mail URLs handed to the
// desktop's default handler.
#pragma once

#include <string_view>

#include "core/services.h"

namespace velarix {

inline constexpr std::string_view kUnsupportedUrl = "unsupported_url";
// Longer than any link a document or the format wish makes.
inline constexpr std::size_t kMaxExternalUrlBytes = 32 * 1024;

// Byte-exact, case-sensitive prefixes "https://", "http://" and "mailto:"; no
// control characters anywhere, so nothing after the prefix can smuggle a second
// argument or line to the handler.
bool is_external_url_allowed(std::string_view url);

Service link_service();  // open_external

}  // namespace velarix
