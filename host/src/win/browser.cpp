#include "win/browser.h"

// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
// clang-format on

#include "win/text.h"

namespace velarix::win {

Result<void> open_in_browser(const std::string& url) {
  if (!url.starts_with("http://127.0.0.1:")) return Error{"not this program's address"};
  // The shell may hand the address on through COM; without OLE1 DDE, which can hang
  // a program that runs no message loop.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  const std::wstring wide = to_wide(url);
  info.lpFile = wide.c_str();
  info.nShow = SW_SHOWNORMAL;
  const bool ok = ::ShellExecuteExW(&info) != 0;
  const DWORD error = ok ? 0 : ::GetLastError();
  if (SUCCEEDED(com)) ::CoUninitialize();
  if (!ok) return Error{error_text(error)};
  return {};
}

}  // namespace velarix::win
