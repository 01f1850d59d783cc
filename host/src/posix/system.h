// The core's platform interfaces on a POSIX system (Linux: getrandom, /proc).
#pragma once

#include <string>

#include "core/platform.h"

namespace velarix {

class PosixRandom final : public RandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override;
};

class PosixLibraryLoader final : public LibraryLoader {
 public:
  Result<void*> open(const char* file, const char* what) override;
  void* symbol(void* library, const char* name) override;
};

class PosixProcess final : public Process {
 public:
  bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& work) override;
};

// The running program's path, also after its file was replaced.
std::string running_program();

// Replaces this process with the program at `path`, started without arguments;
// returns only on failure, with the system's error text.
Result<void> restart_program(const std::string& path);

}  // namespace velarix
