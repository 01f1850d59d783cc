/*
 * Converts between UTF-16 and UTF-8 and turns system error codes into text. Both conversions call
 * the system twice, first for the length and then to fill a string of that size, and error_text
 * passes its message through to_utf8.
 */
#include "win/text.h"

#include <windows.h>

namespace velarix::win {

std::string to_utf8(std::wstring_view wide) {
  // The conversion call treats a length of zero as an error, so empty text is answered here.
  if (wide.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string error_text(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD n = ::FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // Without the English text, language 0 lets the system choose from the languages it has.
  if (n == 0) {
    n = ::FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  }
  std::string out;
  if (n > 0 && text != nullptr) {
    std::wstring_view w(text, n);
    // System messages end in a line break: "Access is denied.\r\n" becomes "Access is denied."
    while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ')) {
      w.remove_suffix(1);
    }
    out = to_utf8(w);
  }
  // FORMAT_MESSAGE_ALLOCATE_BUFFER had the system allocate the text with LocalAlloc, so LocalFree
  // must release it, after the copy is made.
  if (text != nullptr) ::LocalFree(text);
  return out.empty() ? "error " + std::to_string(code) : out;
}

}  // namespace velarix::win
