// Application identity, compiled in.
#pragma once

#include <string_view>

namespace velarix::identity {

inline constexpr std::string_view kProductName = "velarix";
// Also the current version the document shows; change both together.
inline constexpr std::string_view kVersion = "1.0.0";
inline constexpr std::string_view kIdentifier = "com.velarix.viewer";
inline constexpr std::string_view kDescription =
    "Velarix 万能文件查看器 - 一个入口覆盖绝大多数格式";

}  // namespace velarix::identity
