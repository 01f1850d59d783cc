// The one window, created from configuration at start.
#pragma once

#include <string_view>

namespace velarix {

struct WindowConfig {
  std::string_view label;
  std::string_view url;  // initial content, on the private scheme
  std::string_view title;
  int width;
  int height;
  bool resizable;
  bool keyboard_zoom;
  bool native_file_drop;
};

inline constexpr std::string_view kScheme = "velarix";
// Origin of the document; every bridge message must come from a page under it.
inline constexpr std::string_view kAppOrigin = "velarix://app";

inline constexpr WindowConfig kMainWindow{
    .label = "main",
    // The entry document with the landing already drawn as the desktop window shows it.
    .url = "velarix://app/desktop.html",
    .title = "晴川文阅 — Velarix",
    .width = 800,
    .height = 600,
    .resizable = true,
    .keyboard_zoom = false,
    .native_file_drop = true,
};

}  // namespace velarix
