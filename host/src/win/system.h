// The core's platform interfaces on Windows.
#pragma once

#include "core/platform.h"

namespace velarix::win {

class WinRandom final : public RandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override;
};

class WinLibraryLoader final : public LibraryLoader {
 public:
  // Only the program's own folder and the system's are searched, never the
  // working directory.
  Result<void*> open(const char* file, const char* what) override;
  void* symbol(void* library, const char* name) override;
};

class WinProcess final : public Process {
 public:
  bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& work) override;
};

}  // namespace velarix::win
