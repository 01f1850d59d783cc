// The one way a page link leaves the program: web and mail URLs handed to the
// desktop's default handler.
#pragma once

#include <optional>
#include <string>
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

// A mailto URL rebuilt from its address, subject and body, as they were encoded:
// attachments (attach=), copies and every other field of a document's link are
// dropped. Nothing when the address could carry more once decoded ("?", "&", "#",
// control characters, broken escapes).
std::optional<std::string> plain_mailto(std::string_view url);

Service link_service();  // open_external

}  // namespace velarix
