// What the core needs of the operating system, as interfaces the core owns. Each
// backend implements them and defines the accessors below once (host/src/posix for
// Linux); the core itself names no platform. Files the bridge reads are in file.h,
// replacing the program in core/update/install.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "core/result.h"

namespace velarix {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Fills `out` from the system's CSPRNG. Without one there is nothing safe to hand
  // out: the process stops.
  virtual void fill(std::span<std::uint8_t> out) = 0;
};

class LibraryLoader {
 public:
  virtual ~LibraryLoader() = default;
  // Opens a shared library by file name, for the rest of the process. A failure
  // names only `what`; the loader's own words go to the log (they name files).
  virtual Result<void*> open(const char* file, const char* what) = 0;
  // The address of `name` in an opened library; nothing when it has none.
  virtual void* symbol(void* library, const char* name) = 0;
};

class Process {
 public:
  virtual ~Process() = default;
  // Runs `work` on a new thread with a stack of `stack_bytes` and waits for it;
  // false when no such thread could be made (nothing ran).
  virtual bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& work) = 0;
};

RandomSource& system_random();
LibraryLoader& system_libraries();
Process& this_process();

}  // namespace velarix
