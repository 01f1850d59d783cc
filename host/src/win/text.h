// Windows speaks UTF-16; the core and the page speak UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace velarix::win {

// Unpaired surrogates become U+FFFD: for names shown to the person, never for paths.
std::string to_utf8(std::wstring_view wide);
// Nothing is lost for valid UTF-8; invalid bytes become U+FFFD.
std::wstring to_wide(std::string_view utf8);

// The system's text for an error code (GetLastError, WSAGetLastError), in English
// where the system has it, without the trailing line break.
std::string error_text(unsigned long code);

}  // namespace velarix::win
