/*
 * Gives the core its random bytes, library loading and large-stack threads through Win32 calls.
 * The three accessors at the end each hand out one object that is built on first use and shared by
 * all callers.
 */
#include "win/system.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <cstdio>
#include <cstdlib>

#include "win/text.h"

namespace velarix {

namespace win {

void WinRandom::fill(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    // The length parameter is a ULONG, so a large span is filled in pieces of at most 1 MiB.
    const ULONG n = static_cast<ULONG>(std::min<std::size_t>(out.size(), 1u << 20));
    if (!BCRYPT_SUCCESS(
            ::BCryptGenRandom(nullptr, out.data(), n, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      // fill has no way to report failure, and returning would leave the caller with bytes that
      // are not random.
      std::abort();
    }
    out = out.subspan(n);
  }
}

Result<void*> WinLibraryLoader::open(const char* file, const char* what) {
  HMODULE library =
      ::LoadLibraryExW(to_wide(file).c_str(), nullptr,
                       LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library != nullptr) return static_cast<void*>(library);
  // The system's reason goes to stderr only; the caller receives just `what`.
  std::fprintf(stderr, "velarix: %s: %s\n", what, error_text(::GetLastError()).c_str());
  return Error{what};
}

// Null when the library does not export the name, so the result needs a check before it is called.
void* WinLibraryLoader::symbol(void* library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

namespace {

DWORD WINAPI run_work(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return 0;
}

}  // namespace

// Runs work on a new thread and blocks until it ends, which keeps the pointer to work valid
// throughout. False means the thread was not created and work did not run.
bool WinProcess::run_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  HANDLE thread =
      ::CreateThread(nullptr, stack_bytes, run_work, const_cast<std::function<void()>*>(&work),
                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return false;
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  return true;
}

}  // namespace win

RandomSource& system_random() {
  static win::WinRandom random;
  return random;
}

LibraryLoader& system_libraries() {
  static win::WinLibraryLoader loader;
  return loader;
}

Process& this_process() {
  static win::WinProcess process;
  return process;
}

}  // namespace velarix
