// Names a document proposes for files saved on the user's disk (a download's
// suggested name) become one plain file name: no folders, nothing hidden, nothing a
// file system reserves.
#pragma once

#include <string>
#include <string_view>

namespace velarix {

inline constexpr std::string_view kFallbackFileName = "download";
inline constexpr std::size_t kMaxFileNameBytes = 255;

// The last path segment, without control characters, reserved characters
// (< > : " | ? * become "_"), leading dots and blanks, or trailing dots and blanks;
// at most kMaxFileNameBytes of whole UTF-8 characters, keeping a short extension.
// kFallbackFileName when nothing is left.
std::string plain_file_name(std::string_view suggested);

}  // namespace velarix
