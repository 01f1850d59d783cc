// The user's default browser, asked through the shell.
#pragma once

#include <string>

#include "core/result.h"

namespace velarix::win {

// Opens `url` (http only: the program's own loopback address) in a new tab or window
// of the default browser, without waiting for it.
Result<void> open_in_browser(const std::string& url);

}  // namespace velarix::win
