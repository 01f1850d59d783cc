// Script text shared by every backend.
#pragma once

#include <string>
#include <string_view>

#include "core/bridge.h"

namespace velarix {

inline constexpr std::string_view kMessageHandlerName = "velarix";

// Defines window.__VELARIX_HOST__ = { invoke, listen } (plus the host-only
// __settle/__emit), posting to window.webkit.messageHandlers.velarix or, when
// absent, window.chrome.webview.
std::string bridge_script(std::string_view key);
std::string settle_script(const Reply& reply);
std::string emit_script(std::string_view event, const nlohmann::json& payload);

}  // namespace velarix
